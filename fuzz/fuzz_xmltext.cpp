// libFuzzer target: the text conversion of the XML report. Whatever bytes a finding or a file name
// carries, the report must stay well-formed XML and valid UTF-8: each converted text is parsed back
// (inside an element, and the whole report as written) with QXmlStreamReader, and the UTF-8 form
// must keep text that already is valid UTF-8 exactly as it was.

#include "fuzz/FuzzSupport.h"
#include "platform/TextCodec.h"
#include "validation/MediaValidatorControlInterface.h"
#include "validation/ReportXML.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cstdint>
#include <string>
#include <vector>

namespace {
// Qt's own check: decoding and encoding again would not do, since decoding drops a leading
// byte-order mark, which is valid UTF-8 all the same.
bool IsUtf8(std::string_view bytes) {
    return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
}

// UTF-8 to text with a leading byte-order mark kept as the character it is inside an element.
QString Decode(std::string_view utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Reads the whole document; returns the character data of all its text, or aborts on a parse error.
QString ParseXml(const std::string& document) {
    QXmlStreamReader reader(QByteArray(document.data(), static_cast<qsizetype>(document.size())));
    QString text;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::Characters) text += reader.text();
    }
    if (reader.hasError()) {
        std::fprintf(stderr, "XML error: %s\n", reader.errorString().toUtf8().constData());
        FuzzFail("the XML text does not parse");
    }
    return text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = Utf8Text(input);
    FUZZ_CHECK(IsUtf8(utf8));
    if (IsUtf8(input)) FUZZ_CHECK(utf8 == input);

    const std::string xml = XmlText(input);
    FUZZ_CHECK(IsUtf8(xml));
    // Markup characters never survive unescaped.
    FUZZ_CHECK(xml.find('<') == std::string::npos && xml.find('>') == std::string::npos);
    const QString parsed = ParseXml("<t>" + xml + "</t>");
    // Escaping hides nothing: reading the escapes back gives the text before escaping, except for
    // the characters XML cannot hold at all and line ends, which a parser normalises.
    if (utf8.find_first_of(std::string_view("\r\0", 2)) == std::string::npos && utf8 == xml)
        FUZZ_CHECK(parsed == Decode(utf8));

    // The whole report: the first line is the media file's name, every further line a finding.
    TFuzzBytes bytes(data, size);
    const std::string mediaFile(bytes.TakeUntil('\n'));
    std::vector<TCustomReport> reports;
    while (!bytes.Rest().empty()) {
        TCustomReport report;
        report.ModuleId = static_cast<int8_t>(bytes.Take<uint8_t>()) % 8;
        report.ReportType = bytes.Take<uint8_t>() % 5;
        report.Message = std::string(bytes.TakeUntil('\n'));
        reports.push_back(std::move(report));
    }
    const std::string document = BuildReportXML(mediaFile, reports);
    FUZZ_CHECK(reports.empty() == document.empty());
    if (!document.empty()) {
        FUZZ_CHECK(IsUtf8(document));
        FuzzSink(static_cast<size_t>(ParseXml(document).size()));
    }
    return 0;
}
