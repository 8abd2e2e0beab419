/*
 * Turns one Win32_Process object into a ProcessEvent by reading five properties through
 * IWbemClassObject::Get. Each read goes through the Property wrapper, which initialises the
 * VARIANT before Get and clears it when the scope ends, so every return path releases it. Text
 * properties are converted from their BSTR to UTF-8. ProcessId is normalised from whichever
 * integer or text variant type arrives. CreationDate is parsed from CIM datetime text into a file
 * time.
 */
#include "platform/win32/win32_wmi_process_object.h"

#include <oleauto.h>

#include <cwchar>

#include "guard/cim_datetime.h"
#include "platform/win32/win32_process_events_text.h"

namespace tar {

namespace {

// One property, cleared again at the end of the scope.
struct Property {
    VARIANT value;
    bool read = false;
    Property(IWbemClassObject* object, const wchar_t* name) {
        VariantInit(&value);
        // When Get fails, read stays false and value remains VT_EMPTY from VariantInit, so the
        // destructor's clear still works.
        read = SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr));
    }
    ~Property() { VariantClear(&value); }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    // Null unless the read succeeded with a non-null BSTR; any other type, VT_NULL included, gives
    // null.
    const wchar_t* text() const {
        return read && value.vt == VT_BSTR && value.bstrVal != nullptr ? value.bstrVal : nullptr;
    }
};

std::optional<std::string> textProperty(IWbemClassObject* object, const wchar_t* name) {
    const Property property(object, name);
    if (const wchar_t* text = property.text()) {
        // Passes the BSTR's stored length rather than relying on its terminator.
        return process_events_detail::utf8FromWide(
            text, static_cast<int>(SysStringLen(property.value.bstrVal)));
    }
    return std::nullopt;
}

// A uint32 property comes as VT_I4 (CIM_UINT32 has no variant type of its own); other integer
// forms and digits in text are taken as well. 0 when absent or out of range.
ProcessId idProperty(IWbemClassObject* object) {
    const Property property(object, L"ProcessId");
    if (!property.read) {
        return 0;
    }
    const VARIANT& v = property.value;
    switch (v.vt) {
    case VT_I4:
    case VT_INT:
        return static_cast<ProcessId>(v.lVal);
    case VT_UI4:
    case VT_UINT:
        return v.ulVal;
    case VT_I2:
        return v.iVal > 0 ? static_cast<ProcessId>(v.iVal) : 0;
    case VT_UI2:
        return v.uiVal;
    case VT_I8:
        // Example: llVal 4294967296 exceeds 0xFFFFFFFF and gives 0.
        return v.llVal > 0 && v.llVal <= 0xFFFFFFFFll ? static_cast<ProcessId>(v.llVal) : 0;
    case VT_UI8:
        return v.ullVal <= 0xFFFFFFFFull ? static_cast<ProcessId>(v.ullVal) : 0;
    case VT_BSTR:
        if (const wchar_t* text = property.text()) {
            wchar_t* end = nullptr;
            // Base 10 only: text like "12a" leaves end on 'a' and gives 0, and empty text leaves
            // end at text, which also gives 0.
            const unsigned long long value = std::wcstoull(text, &end, 10);
            return end != text && *end == L'\0' && value <= 0xFFFFFFFFull
                       ? static_cast<ProcessId>(value)
                       : 0;
        }
        return 0;
    default:
        return 0;
    }
}

std::uint64_t creationTimeProperty(IWbemClassObject* object) {
    const std::optional<std::string> text = textProperty(object, L"CreationDate");
    return text ? fileTimeFromCimDateTime(*text) : 0;
}

} // namespace

ProcessEvent processEventFromWmi(IWbemClassObject* process, ProcessEventKind kind) {
    ProcessEvent event;
    event.kind = kind;
    event.name = textProperty(process, L"Name");
    event.processId = idProperty(process);
    event.commandLine = textProperty(process, L"CommandLine");
    event.executablePath = textProperty(process, L"ExecutablePath");
    event.createdAt = creationTimeProperty(process);
    return event;
}

} // namespace tar
