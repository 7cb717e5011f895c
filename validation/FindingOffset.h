#pragma once
// Where in the file a finding points. The plug-in contract carries text only, so the binding reads
// the chunk and the offset back from the message once, in the forms the plug-in and the chunk
// reader write them; everything after the binding uses the finding's fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The offset a finding's message names: first the chunk it is about ("'strh' at 0x0000000000000064"),
// else the offset a reader report ends with ("Offset 0x000004d2"), else where a range of bytes starts
// ("from 0x0000000000001000 to the end of the file"). Nothing when the message names none.
[[nodiscard]] std::optional<int64_t> FindingOffset(std::string_view message);

// The chunk id a finding is about, the four characters quoted before the first offset in that form
// ("'strh' at 0x0000000000000064"), the one FindingOffset reads; nothing when the message names no
// chunk that way.
[[nodiscard]] std::optional<std::string> FindingChunk(std::string_view message);

class TCustomReport;
// Sets the entry's Chunk and Offset from its Message by the two rules above.
void ReadFindingPlace(TCustomReport& entry);
