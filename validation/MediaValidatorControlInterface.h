#pragma once
// The calling contract between Ravelin and a validator plug-in: the exported entry point, four
// COM-style interfaces with fixed method order, and the names of module ids and report types.

#include <cstdint>
#include <optional>
#include <string>

// The component object model's calling convention: callee-cleans on 32-bit Windows, the platform's
// default calling convention everywhere else.
#if defined(_WIN32) && !defined(_WIN64)
#define MV_CALL __stdcall
#else
#define MV_CALL
#endif

#ifdef _WIN32
#include <unknwn.h>
using TGUID = GUID;
#else
struct TGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// The first three slots of every interface's method table. No virtual destructor: it would take a
// slot, and objects are destroyed through Release, never through delete on an interface.
class IUnknown {
public:
    virtual int32_t MV_CALL QueryInterface(const TGUID& iid, void** object) = 0;
    virtual uint32_t MV_CALL AddRef() = 0;
    virtual uint32_t MV_CALL Release() = 0;

protected:
    ~IUnknown() = default;
};
#endif

[[nodiscard]] constexpr bool SameGUID(const TGUID& a, const TGUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

inline constexpr TGUID IID_IUnknownShaped = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr TGUID IID_IMediaValidatorControl = {
    0xED6DC234, 0x32CA, 0x42F2, {0xA8, 0x6A, 0xDD, 0xBB, 0xB8, 0xE9, 0x59, 0x5D}};
inline constexpr TGUID IID_IMediaValidatorVideoControl = {
    0x11F043FC, 0x99FA, 0x4746, {0xAB, 0x2D, 0x20, 0x69, 0x11, 0x3C, 0x71, 0x4A}};
inline constexpr TGUID IID_IMediaValidatorReportSet = {
    0x890065C3, 0x2750, 0x4DC2, {0xB4, 0x75, 0x78, 0xC5, 0x1D, 0x55, 0x02, 0x76}};
inline constexpr TGUID IID_IMediaValidatorReport = {
    0xA02ED748, 0x341A, 0x4D36, {0xBF, 0xC4, 0xDA, 0x8A, 0x5A, 0x26, 0x28, 0x60}};

// Result codes of the contract: bit 31 set means failure.
inline constexpr int32_t MV_S_OK = 0;
inline constexpr int32_t MV_S_FALSE = 1;
inline constexpr int32_t MV_E_NOTIMPL = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t MV_E_NOINTERFACE = static_cast<int32_t>(0x80004002u);
inline constexpr int32_t MV_E_POINTER = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t MV_E_FAIL = static_cast<int32_t>(0x80004005u);
[[nodiscard]] constexpr bool MVFailed(int32_t result) { return result < 0; }

// Report types.
inline constexpr int32_t MV_REPORT_NONE = 0;
inline constexpr int32_t MV_REPORT_INFO = 1;
inline constexpr int32_t MV_REPORT_WARNING = 2;
inline constexpr int32_t MV_REPORT_ERROR = 3;

// The sink through which a plug-in hands back its findings; implemented by the host. The message is
// the plug-in's buffer and is valid only during the call.
class IMediaValidatorReport : public IUnknown {
public:
    virtual int32_t MV_CALL Report(int32_t moduleId, int32_t reportType, const char* message) = 0;

protected:
    ~IMediaValidatorReport() = default;
};

class IMediaValidatorControl : public IUnknown {
public:
    // The display name; the plug-in owns the text and keeps it valid while the object lives.
    virtual int32_t MV_CALL GetName(const char** name) = 0;
    virtual int32_t MV_CALL LoadMediaFile(const char* fileName) = 0;
    virtual int32_t MV_CALL UnloadMediaFile() = 0;
    // Slots 4 and 5 hold their places in the table; the host never calls them.
    virtual int32_t MV_CALL Reserved4() = 0;
    virtual int32_t MV_CALL Reserved5() = 0;
    // Returns at once; the run goes on in the background.
    virtual int32_t MV_CALL Start() = 0;
    // The run has ended when this returns.
    virtual int32_t MV_CALL Stop() = 0;
    // Percent done, 0 to 100; the value is stored whatever the result.
    virtual int32_t MV_CALL GetProgress(double* percent) = 0;
    virtual int32_t MV_CALL ShowSettings(int32_t parameter) = 0;

protected:
    ~IMediaValidatorControl() = default;
};

// Held by the host while the plug-in is bound; none of its methods are called.
class IMediaValidatorVideoControl : public IUnknown {
public:
    virtual int32_t MV_CALL Reserved1() = 0;
    virtual int32_t MV_CALL Reserved2() = 0;

protected:
    ~IMediaValidatorVideoControl() = default;
};

class IMediaValidatorReportSet : public IUnknown {
public:
    virtual int32_t MV_CALL SetReport(IMediaValidatorReport* report) = 0;

protected:
    ~IMediaValidatorReportSet() = default;
};

// The library's one export. 0 (and only 0) means success; the caller then owns one reference.
using TGetMediaValidatorControl = int32_t(MV_CALL*)(IMediaValidatorControl** control);
inline constexpr const char* GetMediaValidatorControlName = "GetMediaValidatorControl";

// Module ids of the findings (who found it).
inline constexpr int32_t MV_MODULE_RIFF = 1;
inline constexpr int32_t MV_MODULE_PARSER = 2;
inline constexpr int32_t MV_MODULE_HEADERS = 3;
inline constexpr int32_t MV_MODULE_IDX1 = 4;
inline constexpr int32_t MV_MODULE_OPENDML = 5;
inline constexpr int32_t MV_MODULE_SUMMARY = 6;
inline constexpr int32_t MV_MODULE_STREAM_DATA = 7;

// The message of the finding (an Error of MV_MODULE_PARSER) by which a plug-in says that it could
// not read the whole file for a failure of its own, such as memory running out: its other findings
// cover only the part it read, so a host must not take the file for validated.
inline constexpr char MV_MESSAGE_NOT_READ_COMPLETELY[] =
    "The file could not be read completely (out of memory); only the part that was read is checked.";

// One finding of the validator. The contract carries text only: the host reads the chunk and the
// offset the message names once, where the finding comes in (ReadFindingPlace, FindingOffset.h).
class TCustomReport {
public:
    int32_t ModuleId = 0;
    int32_t ReportType = 0;
    std::string Message;
    std::optional<std::string> Chunk; // the chunk id the message names, its four bytes
    std::optional<int64_t> Offset;    // the file offset the message names
};

// Name of a module id; "Unknown" for ids without one.
[[nodiscard]] std::string ModuleIdToStr(int32_t moduleId);
// Name of a report type; "Unknown" for types without one.
[[nodiscard]] std::string ReportTypeToStr(int32_t reportType);
// The module name as the window and the report file show it for an entry: module 6 carries the
// extended validator's name.
[[nodiscard]] std::string ReportModuleName(int32_t moduleId);
