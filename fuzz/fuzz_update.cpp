// libFuzzer target: the published update file and the version record of an executable, both as
// they come from outside. The input is an application name up to the first LF, then the bytes of a
// reply (also read as an executable file for its version record). Besides not crashing, the cutting
// rules must give back exactly what they took, a version must survive being printed and read again,
// and the version order must be a strict total order.

#include "fuzz/FuzzSupport.h"
#include "platform/DebugOutput.h"
#include "update/UpdateFile.h"
#include "update/VersionInfo.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {
std::unique_ptr<TMemoryFile> Input;

// The piece and the separator the rule removed, followed by what is left, must be the text before.
void CheckCut(std::string (*cut)(std::string&), std::string_view separator, std::string text) {
    while (!text.empty()) {
        const std::string before = text;
        const std::string piece = cut(text);
        if (text.empty() && piece == before) continue; // no separator: the whole text
        FUZZ_CHECK(piece.find(separator) == std::string::npos);
        FUZZ_CHECK(piece + std::string(separator) + text == before);
    }
}

void CheckOrder(const TFileVersion& a, const TFileVersion& b) {
    const bool ab = IsNewerVersion(a, b);
    const bool ba = IsNewerVersion(b, a);
    FUZZ_CHECK(!(ab && ba));
    FUZZ_CHECK((a == b) == (!ab && !ba));
}

void CheckRoundTrip(const TFileVersion& v) {
    TFileVersion back;
    FUZZ_CHECK(FindPublishedVersion("app;" + VersionToStr(v), "app", back));
    FUZZ_CHECK(back == v);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Input = std::make_unique<TMemoryFile>("ravelin-fuzz-update");
    SetDebugSink([](const std::string& line) { FuzzSink(line.size()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzBytes bytes(data, size);
    const std::string appName(bytes.TakeUntil('\n'));
    const std::string_view body = bytes.Rest();

    const std::string text = UpdateFileText(body);
    FUZZ_CHECK(text.size() <= UpdateFileMaxBytes);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    CheckCut(GetNextLine, "\r\n", text);
    CheckCut(GetNextField, ";", text);
    CheckCut(GetNextVersionPart, ".", text);

    TFileVersion guarded;
    const bool found = ReadPublishedVersion(body, appName, guarded);
    TFileVersion published;
    bool parsed = false;
    try {
        parsed = FindPublishedVersion(text, appName, published);
    } catch (const std::invalid_argument&) {
        // A bad version part: the guarded reader must have said no.
        FUZZ_CHECK(!found);
    }
    FUZZ_CHECK(found == parsed);
    if (found) {
        FUZZ_CHECK(guarded == published);
        CheckRoundTrip(published);
        const TFileVersion current{2, 0, 0, 1};
        CheckOrder(published, current);
        CheckOrder(published, published);
    }

    // Two versions straight from the first bytes, for the order on the whole range of each part.
    TFuzzBytes raw(data, size);
    TFileVersion a{raw.Take<int32_t>(), raw.Take<int32_t>(), raw.Take<int32_t>(), raw.Take<int32_t>()};
    TFileVersion b{raw.Take<int32_t>(), raw.Take<int32_t>(), raw.Take<int32_t>(), raw.Take<int32_t>()};
    CheckOrder(a, b);
    CheckRoundTrip(a);

    // The same bytes as an executable that may carry a version record.
    Input->Assign(body);
    try {
        const TVersionInfo info(Input->Path());
        FUZZ_CHECK(info.FixedFileInfo().dwSignature == VersionFixedInfoSignature);
        const uint8_t* translation = info.Translation();
        size_t sum = 0;
        for (uint32_t i = 0; i < info.TranslationLength(); ++i) sum += translation[i];
        FuzzSink(sum + info.FileFlags().size() + VersionToStr(info.FileVersion()).size());
        FUZZ_CHECK(info.TranslationLength() <= info.VersionInfoSize());
    } catch (const ENoVersion&) {
    } catch (const EVersion&) {
    }
    int32_t major = 0, minor = 0, release = 0, build = 0;
    FuzzSink(GetQVFileVersion(Input->Path(), major, minor, release, build) ? 1 : 0);
    return 0;
}
