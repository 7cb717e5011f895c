/*
 * Turns typed text into a find query and searches the chunk tree for it. ParseFindQuery uses the
 * requested mode to decide whether the text is a field test, hex bytes, a chunk id or plain text.
 * FindInStructure walks the chunks depth-first and tests either their ids or the named fields of
 * their records and index entries. Each hit goes to a TCollector, which keeps the first hit after
 * the start offset, or the last one before it, and wraps around the file when there is none. Byte
 * queries get an empty result here.
 */
#include "presentation/Find.h"

#include "model/RecordFields.h"
#include "platform/ByteSearch.h"
#include "presentation/LineText.h"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
    return s;
}

// Strips one pair of matching quotes, single or double. A lone quote or a mismatched pair is left
// as typed.
std::string_view Unquoted(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return s;
}

// Returns -1 for a character that is not a hex digit; every caller rejects on it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Upper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A number as typed: decimal with an optional minus, or hexadecimal after 0x.
std::optional<uint64_t> ParseNumber(std::string_view s) {
    // After 0x at least one hex digit is required: "0x" alone is too short for this branch and
    // then fails as a decimal number.
    s = Trim(s);
    uint64_t value = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        const auto [end, error] = std::from_chars(s.data() + 2, s.data() + s.size(), value, 16);
        if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
        return value;
    }
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    // The empty check catches a minus with nothing after it. from_chars rejects a second sign, and
    // it reports an error for decimals above 2^64-1.
    if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // A minus is applied by unsigned wraparound, so "-1" gives all 64 bits set.
    return negative ? 0 - value : value;
}

// Hex digit pairs, blanks between them allowed; pairsOnly: each blank-separated group one pair.
std::optional<std::string> ParseHexBytes(std::string_view s, bool pairsOnly) {
    s = Trim(s);
    // With pairsOnly the 0x prefix is kept, so the 'x' makes the parse fail.
    if (!pairsOnly && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    std::string bytes;
    int high = -1;
    size_t group = 0;
    for (const char c : s) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            // A blank after an odd digit splits a pair and fails. With pairsOnly every group must
            // have exactly two digits, so "FF D" and "FF  D8" fail (the second blank closes an
            // empty group); without it, "FFD8" gives two bytes.
            if (high >= 0 || (pairsOnly && group != 2)) return std::nullopt;
            group = 0;
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        ++group;
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + d));
            high = -1;
        }
    }
    // An odd number of digits, or no digits at all, fails.
    if (high >= 0 || bytes.empty() || (pairsOnly && group != 2)) return std::nullopt;
    return bytes;
}

// An id of one to three characters is padded with blanks, so "avi" becomes 'avi '. The first
// character goes into the lowest byte, and only printable ASCII is accepted.
std::optional<uint32_t> ParseId(std::string_view s) {
    s = Unquoted(Trim(s));
    if (s.empty() || s.size() > 4) return std::nullopt;
    uint32_t id = 0;
    for (size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(i < s.size() ? s[i] : ' ');
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        id |= uint32_t{c} << (8 * i);
    }
    return id;
}

// Compares case-blind, character by character, so 'AVI ' matches 'avi '.
bool SameId(uint32_t a, uint32_t b) {
    for (int i = 0; i < 4; ++i)
        if (Upper(FourCCChar(a, i)) != Upper(FourCCChar(b, i))) return false;
    return true;
}

TFindQuery BytesQuery(std::string bytes) {
    TFindQuery q;
    q.Kind = TFindQuery::TKind::Bytes;
    q.Bytes = std::move(bytes);
    return q;
}

} // namespace

std::string TFindQuery::Describe() const {
    switch (Kind) {
    case TKind::Chunk: {
        std::string s = "chunk '";
        linetext::AppendFourCC(s, Id);
        return s + "'";
    }
    case TKind::Field: return FieldName + " = " + Value;
    case TKind::Bytes: {
        std::string s = "bytes";
        // Each byte is written as two hex digits after a blank, so "\xFF\xD8" reads "bytes FF D8".
        for (const char c : Bytes) linetext::AppendHex(s.append(" "), static_cast<unsigned char>(c), 2);
        return s;
    }
    }
    return {};
}

// In Anything mode the tests run in this order: an '=' makes a field test; otherwise two or more
// hex pairs make a byte query; otherwise one to four printable characters make a chunk id, with
// the text kept as bytes for when no chunk matches; otherwise the text itself. For example, "FF
// D8" gives bytes, while "FF" is only one byte and so becomes the id 'FF  '.
std::variant<TFindQuery, std::string> ParseFindQuery(std::string_view typed, TFindAs as) {
    const std::string_view text = Trim(typed);
    if (text.empty()) return std::string("Type what to find.");
    const size_t equals = text.find('=');
    if (as == TFindAs::FieldValue || (as == TFindAs::Anything && equals != std::string_view::npos)) {
        const std::string_view name = Trim(text.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : Unquoted(Trim(text.substr(equals + 1)));
        // In FieldValue mode, text without '=' leaves the value empty and gets this message.
        if (name.empty() || value.empty()) return std::string("Type a field as Name = Value, e.g. Width = 720.");
        TFindQuery q;
        q.Kind = TFindQuery::TKind::Field;
        q.FieldName = name;
        q.Value = value;
        return q;
    }
    if (as == TFindAs::HexBytes || as == TFindAs::Anything) {
        const auto bytes = ParseHexBytes(text, as == TFindAs::Anything);
        // In Anything mode a single byte is not enough, so short words such as "ab" are tried as
        // chunk ids instead.
        if (bytes && bytes->size() <= MaxSearchBytes && (as == TFindAs::HexBytes || bytes->size() >= 2))
            return BytesQuery(*bytes);
        if (as == TFindAs::HexBytes) return std::string("Type bytes as pairs of hex digits, e.g. FF D8 FF.");
    }
    if (as == TFindAs::ChunkId || as == TFindAs::Anything) {
        if (const auto id = ParseId(text)) {
            TFindQuery q;
            q.Id = *id;
            q.BytesIfNoChunk = as == TFindAs::Anything;
            q.Bytes = text;
            return q;
        }
        if (as == TFindAs::ChunkId) return std::string("A chunk id or list type has one to four characters.");
    }
    // Text is looked for as typed, blanks included.
    const std::string_view bytes = as == TFindAs::Text ? typed : text;
    if (bytes.size() > MaxSearchBytes) return std::string("The text is too long to search for.");
    return BytesQuery(std::string(bytes));
}

// ---- The search through the structure

namespace {

// A field value as typed, read every way a field may hold it.
struct TValueQuery {
    std::string Text;
    std::optional<uint64_t> Number;
    std::optional<uint32_t> Id;
    std::vector<uint64_t> Numbers; // of a Rect or Words field: "(0, 0, 64, 48)"
};

// Reads the value in every form a field might need, and the field's kind picks which reading
// applies. The list of numbers is split at parentheses, commas and blanks. Any token that is not a
// number empties the list: "(0, 0, 64, 48)" gives four numbers, but "64x48" gives none.
TValueQuery ReadValue(std::string_view value) {
    TValueQuery q;
    q.Text = value;
    q.Number = ParseNumber(value);
    q.Id = ParseId(value);
    std::string_view rest = value;
    while (!rest.empty()) {
        const size_t cut = rest.find_first_of("(), ");
        const std::string_view token = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (token.empty()) continue;
        const auto n = ParseNumber(token);
        if (!n) {
            q.Numbers.clear();
            break;
        }
        q.Numbers.push_back(*n);
    }
    return q;
}

// A flag or value name as typed: whole ("AVIF_HASINDEX") or without its prefix ("HASINDEX").
bool NameMatches(std::string_view name, std::string_view typed) {
    // A name without '_' is compared whole twice, because npos + 1 wraps to 0.
    return SameLetters(name, typed) || SameLetters(name.substr(name.find('_') + 1), typed);
}

bool ValueMatches(const TFieldLayout& f, std::span<const uint64_t> values, const TValueQuery& q) {
    switch (f.Kind) {
    case TFieldKind::Hidden:
    case TFieldKind::Reserved: return false;
    case TFieldKind::FourCC: return q.Id && SameId(static_cast<uint32_t>(values[0]), *q.Id);
    case TFieldKind::Number:
    case TFieldKind::Hex:
    // The optional equals the value only when the text parsed as a number, so a value that is not
    // a number never matches these kinds.
    case TFieldKind::Offset: return q.Number == values[0];
    case TFieldKind::Flags:
        // A number must equal the whole flags word. A name matches when any bit of that name is
        // set, and the first matching name in the table decides.
        if (q.Number) return *q.Number == values[0];
        for (const TValueName& n : f.Names)
            if (NameMatches(n.Name, q.Text)) return (values[0] & n.Value) != 0;
        return false;
    case TFieldKind::Enum:
        if (q.Number) return *q.Number == values[0];
        for (const TValueName& n : f.Names)
            if (NameMatches(n.Name, q.Text)) return values[0] == n.Value;
        return false;
    case TFieldKind::Rect:
    // ranges::equal also requires the same length, so the typed list must have exactly Count
    // numbers.
    case TFieldKind::Words: return std::ranges::equal(values, q.Numbers);
    }
    return false;
}

// The fields of T whose name is the one typed, each with its line among the record's lines.
template <typename T> struct TNamedFields {
    std::vector<std::pair<size_t, size_t>> Fields; // index in the declaration, line
    size_t Lines = 0;                              // the record's shown fields

    // Lines counts every field that is not hidden, reserved ones included, which matches how
    // ShownFields numbers a chunk's lines. A match therefore points at the tree line of its field.
    explicit TNamedFields(std::string_view name) {
        const auto& all = TRecordFields<T>::Fields;
        for (size_t i = 0; i < std::size(all); ++i) {
            if (all[i].Kind == TFieldKind::Hidden) continue;
            if (SameLetters(all[i].Name, name)) Fields.emplace_back(i, Lines);
            ++Lines;
        }
    }
};

// Takes the hits in file order and keeps the one the search is after; true once it has it.
class TCollector {
public:
    TCollector(int64_t from, bool forward) : FFrom(from), FForward(forward) {}

    // Going forward, the first hit strictly after from is the answer, and the first hit at or
    // before it is kept for wrapping around. Going backward, each hit before from replaces
    // FBefore, and the first hit at or after from ends the search with FBefore. If there was none
    // before, every later hit overwrites FWrap, which ends as the last hit of all. A hit exactly
    // at from is skipped in both directions.
    bool Offer(const TFindHit& hit) {
        const int64_t at = hit.Bytes.Offset;
        if (FForward) {
            if (at > FFrom) return Done(hit, false);
            if (!FWrap) FWrap = hit;
            return false;
        }
        if (at < FFrom) {
            FBefore = hit;
            return false;
        }
        // Past from: the last hit before it is the one, if there was any; otherwise the last of all.
        if (FBefore) return Done(*FBefore, false);
        FWrap = hit;
        return false;
    }
    // With hits at 10, 20 and 30: forward from 25 gives 30, and backward gives 20. Forward from 35
    // gives 10 as a wrap-around, and backward from 5 gives 30 as a wrap-around.
    [[nodiscard]] TStructureFind Result() const {
        if (FFound) return {FFound, FWrapped, false};
        if (!FForward && FBefore) return {FBefore, false, false};
        return {FWrap, FWrap.has_value(), false};
    }

private:
    bool Done(const TFindHit& hit, bool wrapped) {
        FFound = hit;
        FWrapped = wrapped;
        return true;
    }

    int64_t FFrom;
    bool FForward;
    std::optional<TFindHit> FFound, FBefore, FWrap;
    bool FWrapped = false;
};

class TStructureSearch {
public:
    TStructureSearch(const TFindQuery& query, TCollector& collector, const std::atomic<bool>* stop)
        : FQuery(query), FValue(ReadValue(query.Value)), FCollector(collector), FStop(stop), FMain(query.FieldName),
          FStream(query.FieldName), FVideo(query.FieldName), FAudio(query.FieldName), FDV(query.FieldName),
          FExt(query.FieldName), FSuper(query.FieldName), FSuperEntry(query.FieldName), FIdx1Entry(query.FieldName),
          FStd(query.FieldName), FStdEntry(query.FieldName), FStdEntryEx(query.FieldName) {}

    // False once the search has what it is after, or was stopped.
    bool Walk(const TAVICommonChunk& chunk) {
        for (const auto& sub : chunk.SubChunks) {
            // The stop flag is read only once every 4096 visited chunks. Stopped lets
            // FindInStructure tell a stopped search apart from one that found nothing.
            if ((++FVisited & 0xFFF) == 0 && FStop != nullptr && FStop->load(std::memory_order_relaxed)) {
                Stopped = true;
                return false;
            }
            if (!Visit(*sub)) return false;
            // Each chunk is visited before its children, so hits reach the collector in file
            // order. The root itself is never visited, only what lies below it.
            if (!sub->SubChunks.empty() && !Walk(*sub)) return false;
        }
        return true;
    }

    bool Stopped = false;

private:
    bool Visit(const TAVICommonChunk& c) {
        if (FQuery.Kind == TFindQuery::TKind::Chunk) {
            if (!SameId(c.ChunkId, FQuery.Id) && !(c.ListType != 0 && SameId(c.ListType, FQuery.Id))) return true;
            // The hit names no field line, and its bytes are the 8-byte header, plus the 4-byte
            // type for a list.
            return !FCollector.Offer({c.ChunkOffset, std::nullopt, {c.ChunkOffset, c.ListType != 0 ? 12 : 8}});
        }
        // Only childless chunks are searched for fields, since the tree shows a record only for
        // those.
        if (!c.HasRecord() || !c.SubChunks.empty()) return true;
        const int64_t at = c.ChunkOffset;
        if (const auto* r = c.Avih()) return Header(c, *r, FMain, at);
        if (const auto* r = c.Strh()) return Header(c, *r, FStream, at);
        // Stream format records start after the 8-byte chunk header, while the header records
        // above count from the chunk id.
        if (const auto* r = c.VidStrf()) return Header(c, *r, FVideo, at + 8);
        if (const auto* r = c.AudStrf()) return Header(c, *r, FAudio, at + 8);
        if (const auto* r = c.IavsStrf()) return Header(c, *r, FDV, at + 8);
        if (const auto* r = c.Dmlh()) return Header(c, *r, FExt, at);
        if (const auto* r = c.Idx1()) return Entries(c, r->Entries, FIdx1Entry, at + 8, 0);
        if (const auto* r = c.Indx())
            return Header(c, *r, FSuper, at) &&
                   Entries(c, r->Entries, FSuperEntry, at + TAVIindxChunk::HeaderSize, FSuper.Lines);
        if (const auto* r = c.IxXX()) {
            if (!Header(c, *r, FStd, at)) return false;
            // LongsPerEntry decides which form of entry is stored. For any other value only the
            // header is searched.
            if (r->LongsPerEntry == 2)
                return Entries(c, r->Entries, FStdEntry, at + TAVIStdIndexEx::HeaderSize, FStd.Lines);
            if (r->LongsPerEntry == 6)
                return Entries(c, r->EntriesEx, FStdEntryEx, at + TAVIStdIndexEx::HeaderSize, FStd.Lines);
        }
        return true;
    }

    template <typename T> bool Matches(const T& record, size_t field) const {
        const TField<T>& f = TRecordFields<T>::Fields[field];
        std::array<uint64_t, 16> values{};
        // A field with more than 16 elements, or fewer than one, never matches.
        if (f.Count < 1 || f.Count > static_cast<int>(values.size())) return false;
        for (int i = 0; i < f.Count; ++i) values[static_cast<size_t>(i)] = f.Get(record, i);
        return ValueMatches(f, std::span(values.data(), static_cast<size_t>(f.Count)), FValue);
    }

    template <typename T>
    bool Header(const TAVICommonChunk& c, const T& record, const TNamedFields<T>& named, int64_t base) {
        for (const auto& [field, line] : named.Fields) {
            if (!Matches(record, field)) continue;
            const TField<T>& f = TRecordFields<T>::Fields[field];
            if (FCollector.Offer({c.ChunkOffset, line, CutToChunk(c, {base + f.Offset, int64_t{f.Width} * f.Count})}))
                return false;
        }
        return true;
    }

    template <typename TEntries, typename E>
    bool Entries(const TAVICommonChunk& c, const TEntries& entries, const TNamedFields<E>& named, int64_t base,
                 size_t firstLine) {
        // When the typed name belongs to none of the entry's fields, the loop is skipped, so a
        // chunk with millions of entries costs nothing.
        if (named.Fields.empty()) return true;
        for (size_t i = 0; i < entries.size(); ++i)
            for (const auto& [field, line] : named.Fields) {
                if (!Matches(entries[i], field)) continue;
                const int64_t at = base + static_cast<int64_t>(i) * E::ByteSize;
                // The entry's bytes are cut to the chunk, so an entry lying past the declared end
                // gets an empty span.
                if (FCollector.Offer({c.ChunkOffset, firstLine + i, CutToChunk(c, {at, E::ByteSize})})) return false;
            }
        return true;
    }

    const TFindQuery& FQuery;
    TValueQuery FValue;
    TCollector& FCollector;
    const std::atomic<bool>* FStop;
    uint64_t FVisited = 0;
    TNamedFields<AVIMAINHEADER> FMain;
    TNamedFields<AVISTREAMHEADER> FStream;
    TNamedFields<BITMAPINFOHEADER> FVideo;
    TNamedFields<WAVEFORMATEX> FAudio;
    TNamedFields<DVINFO> FDV;
    TNamedFields<AVIEXTHEADER> FExt;
    TNamedFields<TAVIindxChunk> FSuper;
    TNamedFields<TAVISuperIndexEntry> FSuperEntry;
    TNamedFields<TAVIidx1Entry> FIdx1Entry;
    TNamedFields<TAVIStdIndexEx> FStd;
    TNamedFields<TAVIStdIndexEntry> FStdEntry;
    TNamedFields<TAVIStdIndexEntryEx> FStdEntryEx;
};

} // namespace

TStructureFind FindInStructure(const TAVICommonChunk& root, const TFindQuery& query, int64_t from, bool forward,
                               const std::atomic<bool>* stop) {
    if (query.Kind == TFindQuery::TKind::Bytes) return {};
    TCollector collector(from, forward);
    TStructureSearch search(query, collector, stop);
    search.Walk(root);
    // The third member marks a stopped search. No hit is given, even if the collector had one.
    if (search.Stopped) return {std::nullopt, false, true};
    return collector.Result();
}
