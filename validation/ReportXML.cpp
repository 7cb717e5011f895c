#include "validation/ReportXML.h"

#include "platform/AtomicFile.h"
#include "platform/ExceptionGuard.h"
#include "platform/FileStream.h"
#include "platform/Status.h"

#include <cerrno>

namespace {
constexpr const char* SaveWhere = "TMediaValidationForm.SaveReportXML";
constexpr char32_t Replacement = 0xFFFD;

// Code points of the bytes 0x80-0x9F in Windows-1252. The five bytes it leaves undefined keep their
// own value, as the system's conversion does.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t FromCp1252(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return Cp1252High[byte - 0x80];
    return byte;
}

// Length of the well-formed UTF-8 sequence at the start of s (no overlong forms, no surrogates,
// nothing above U+10FFFF), and its code point; 0 when s does not start with one.
size_t DecodeUtf8(std::string_view s, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t length;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool AllowedInXml(char32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void Line(std::string& out, int blanks, std::string_view text) {
    out.append(static_cast<size_t>(blanks), ' ');
    out += text;
    out += "\r\n";
}

// Valid UTF-8 sequences as they are, any other byte as Windows-1252.
template <typename F> void ForEachCodePoint(std::string_view text, F&& take) {
    while (!text.empty()) {
        char32_t cp;
        size_t used = DecodeUtf8(text, cp);
        if (used == 0) {
            cp = FromCp1252(static_cast<unsigned char>(text[0]));
            used = 1;
        }
        text.remove_prefix(used);
        take(cp);
    }
}

void Element(std::string& out, int blanks, const char* tag, std::string_view text) {
    std::string line = std::string("<") + tag + ">";
    line += XmlText(text);
    line += std::string("</") + tag + ">";
    Line(out, blanks, line);
}

} // namespace

std::string XmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t cp) {
        if (!AllowedInXml(cp)) cp = Replacement;
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: AppendUtf8(out, cp);
        }
    });
    return out;
}

std::string Utf8Text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t cp) { AppendUtf8(out, cp); });
    return out;
}

std::string BuildReportXML(const std::string& mediaFileName, const std::vector<TCustomReport>& reports) {
    std::string out;
    if (reports.empty()) return out;
    Line(out, 0, R"(<?xml version="1.0" encoding="utf-8"?>)");
    Line(out, 0, "<MEDIA_VALIDATION_REPORT>");
    Line(out, 2, "<MEDIA_VALIDATION_REPORT_HEADER_SECTION>");
    Element(out, 4, "FILE_NAME", mediaFileName);
    Element(out, 4, "LIST_ITEMS_COUNT", std::to_string(reports.size()));
    Element(out, 4, "MODULE_NAME", ReportModuleName(reports.front().ModuleId));
    Line(out, 2, "</MEDIA_VALIDATION_REPORT_HEADER_SECTION>");
    Line(out, 2, "<REPORT_SECTION>");
    for (size_t i = 0; i < reports.size(); ++i) {
        const TCustomReport& report = reports[i];
        Line(out, 2, "<REPORT INDEX=\"" + std::to_string(i) + "\">");
        Element(out, 4, "MODULE_ID", std::to_string(report.ModuleId));
        Element(out, 4, "REPORT_TYPE", ReportTypeToStr(report.ReportType));
        Element(out, 4, "REPORT_MESSAGE", report.Message);
        Line(out, 2, "</REPORT>");
    }
    Line(out, 2, "</REPORT_SECTION>");
    Line(out, 0, "</MEDIA_VALIDATION_REPORT>");
    return out;
}

int32_t SaveReportXML(const std::string& fileName, const std::string& mediaFileName,
                      const std::vector<TCustomReport>& reports, bool replaceExisting, std::string* writeFailure) {
    return Guarded(SaveWhere, E_FAIL, [&]() -> int32_t {
        if (reports.empty()) return E_FAIL;
        if (!replaceExisting && FileExists(fileName)) {
            DebugError(SaveWhere, "XML file already exists");
            return E_FAIL;
        }
        try {
            WriteFileAtomically(fileName, BuildReportXML(mediaFileName, reports),
                                replaceExisting ? TReplaceExisting::Yes : TReplaceExisting::No);
        } catch (const EAtomicWrite& e) {
            if (e.Error() != EEXIST) {
                if (writeFailure != nullptr) *writeFailure = e.what();
                throw;
            }
            // Created by someone else since the test above.
            DebugError(SaveWhere, "XML file already exists");
            return E_FAIL;
        }
        return S_OK;
    });
}
