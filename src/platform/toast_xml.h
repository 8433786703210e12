#pragma once
// The document of a toast notification, free of Qt and of Windows so it is shared by the
// Windows side (toast_win32.cpp) and checked by the tests on any platform.
//
// Title and body are plain text (an alert message from the backend among them): every
// character XML gives a meaning is escaped, and characters an XML document cannot hold at all
// are dropped, since a single one would make the system refuse the whole toast.
#include <string>
#include <string_view>

namespace corvane_toast {

inline bool xmlAllows(char32_t c) {
    if (c == 0x9 || c == 0xA || c == 0xD) return true;
    if (c < 0x20) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;  // only ever half of a pair
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= 0x10FFFF;
}

inline void appendEscaped(std::wstring& out, std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        switch (c) {
            case L'&':
                out += L"&amp;";
                continue;
            case L'<':
                out += L"&lt;";
                continue;
            case L'>':
                out += L"&gt;";
                continue;
            case L'"':
                out += L"&quot;";
                continue;
            case L'\'':
                out += L"&apos;";
                continue;
            default:
                break;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            // UTF-16: a surrogate pair is one character; a lone half is dropped.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                out += c;
                out += text[++i];
                continue;
            }
        }
        if (xmlAllows(char32_t(c))) out += c;
    }
}

// A generic toast with the title as its first line and the body as its second.
inline std::wstring toastXml(std::wstring_view title, std::wstring_view body) {
    std::wstring xml = L"<toast><visual><binding template=\"ToastGeneric\"><text>";
    appendEscaped(xml, title);
    xml += L"</text><text>";
    appendEscaped(xml, body);
    xml += L"</text></binding></visual></toast>";
    return xml;
}

}  // namespace corvane_toast
