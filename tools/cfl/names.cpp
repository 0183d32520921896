/*
 * Converts entry names between the host's UTF-8 and code page 1252, escapes text for terminals,
 * folds case and checks names against Windows naming rules. Code page 1252 bytes below 0x80 and
 * from 0xA0 to 0xFF equal their code points, so only 0x80..0x9F need the kHighControls table,
 * which both directions share: EncodeCodePoint searches it to encode and Cp1252ToUtf8 indexes it
 * to decode. DisplayName chains Cp1252ToUtf8 into DisplayText. CheckEntryName splits a name on
 * backslashes and hands each part to CheckNameComponent, which ends with IsReservedDeviceName.
 */
#include "names.h"

#include "cfl.h"

#include <cstdint>

namespace cfl {
namespace {

// Code page 1252 bytes 0x80..0x9F; 0 marks the five bytes the code page
// leaves undefined.
const uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Appends the single code page 1252 byte for cp and returns true, or appends nothing and returns
// false. For example U+00E9 falls in 0xA0..0xFF and becomes byte 0xE9. A code point from 0x80 to
// 0x9F matches no table value and is refused, since those bytes hold other characters in this code
// page.
bool EncodeCodePoint(uint32_t cp, std::string& ansi) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        ansi.push_back(static_cast<char>(cp));
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        // The zero test keeps cp 0 from matching an undefined slot; cp 0 was already accepted
        // above as below 0x80.
        if (kHighControls[i] != 0 && kHighControls[i] == cp) {
            ansi.push_back(static_cast<char>(0x80 + i));
            return true;
        }
    }
    return false;
}

// Writes cp as UTF-8 in one to three bytes. Callers pass only bytes below 0x100 or kHighControls
// values, all below 0x10000, so no four-byte form is needed.
void AppendUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Two-byte form, e.g. cp 0xE9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Three-byte form, e.g. cp 0x0800 gives 0xE0, 0xA0, 0x80.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Compares only the part before the first dot, with trailing spaces dropped and ASCII letters
// upper-cased, so 'con.txt' and 'Com1 .log' both count as reserved. With no dot, find returns npos
// and substr keeps the whole name.
bool IsReservedDeviceName(const std::string& component) {
    // Windows opens the device for these whatever the extension.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$")
        return true;
    // Past the six fixed names only COM and LPT with one digit remain: 'COM0' fails the digit test
    // and 'COM10' the length test, so neither is reserved here.
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    // Windows counts the superscript digits of code page 1252 as digits.
    unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

// Decodes one sequence per loop step: the lead byte gives the length and its payload bits, and
// each continuation byte adds six more bits. The output is cleared first; on false it holds the
// bytes converted before the failure. Example: C3 A9 gives cp (0x03 << 6) | 0x29 = 0xE9, one
// output byte.
bool Utf8ToCp1252(const std::string& utf8, std::string& ansi) {
    ansi.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        size_t length;
        if (lead < 0x80) {
            cp = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            length = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > utf8.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms would let two spellings map to one name.
        static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kSmallest is indexed by length; e.g. C0 80 decodes to 0 but a two-byte form needs at
        // least 0x80, so it is refused. A four-byte sequence that passes here always fails in
        // EncodeCodePoint, since it is at least 0x10000.
        if (cp < kSmallest[length]) return false;
        if (!EncodeCodePoint(cp, ansi)) return false;
        i += length;
    }
    return true;
}

// Never fails: each byte yields exactly one character, the defined bytes of 0x80..0x9F through the
// table and every other byte as the code point of equal value.
std::string Cp1252ToUtf8(const std::string& ansi) {
    std::string out;
    for (char c : ansi) {
        unsigned char b = static_cast<unsigned char>(c);
        uint32_t cp = b;
        // Undefined bytes map to the C1 control of the same value, as Windows
        // converts them.
        if (b >= 0x80 && b < 0xA0 && kHighControls[b - 0x80] != 0) cp = kHighControls[b - 0x80];
        AppendUtf8(cp, out);
    }
    return out;
}

// Walks the text once. ASCII is handled a byte at a time; anything else is decoded as a whole
// sequence, so valid multi-byte characters are copied unchanged. Example: 'a', 0x1B, then C2 85
// gives a\x1B\x85, and a lone 0xFF gives \xFF.
std::string DisplayText(const std::string& utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    auto escape = [](std::string& out, unsigned value) {
        out += "\\x";
        out.push_back(kHex[(value >> 4) & 0xF]);
        out.push_back(kHex[value & 0xF]);
    };
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                escape(out, lead);
            } else {
                out.push_back(static_cast<char>(lead));
            }
            ++i;
            continue;
        }
        // The length of a well-formed sequence at i, 0 when there is none.
        size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        // The payload computed for a lead with no valid length is ignored, since length 0 takes
        // the escape branch below.
        uint32_t cp = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence cut off by the end of the text counts as malformed, so each of its bytes is
        // escaped on its own.
        if (length == 0 || i + length > utf8.size()) length = 0;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // For a malformed, overlong, surrogate or out-of-range sequence, only the lead byte is
        // escaped and the scan resumes at the next byte. The continuation bytes then match no lead
        // pattern and are escaped one by one.
        if (length == 0 || cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            escape(out, lead);
            ++i;
        } else if (cp <= 0x9F) {
            escape(out, cp);
            i += length;
        } else {
            out.append(utf8, i, length);
            i += length;
        }
    }
    return out;
}

std::string DisplayName(const std::string& ansi) { return DisplayText(Cp1252ToUtf8(ansi)); }

// Maps each byte on its own, so the result has the same length as the input. Lower-case letters
// and bytes with no case pair pass unchanged.
std::string FoldCase(const std::string& ansi) {
    std::string folded = ansi;
    for (char& c : folded) {
        unsigned char b = static_cast<unsigned char>(c);
        // The range 0xC0..0xDE without 0xD7 holds the upper-case letters whose lower-case forms
        // sit 0x20 higher, e.g. 0xC9 becomes 0xE9. 0xD7 is left alone because 0xF7 is not its
        // lower case.
        if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) {
            b = static_cast<unsigned char>(b + 0x20);
        } else if (b == 0x8A || b == 0x8C || b == 0x8E) {  // S, OE, Z with caron/ligature
            b = static_cast<unsigned char>(b + 0x10);
        } else if (b == 0x9F) {  // Y with diaeresis
            b = 0xFF;
        }
        c = static_cast<char>(b);
    }
    return folded;
}

// Tests run in a fixed order and the first failure sets reason, so a component with several
// problems reports only the earliest. reason is left untouched on success.
bool CheckNameComponent(const std::string& component, std::string& reason) {
    if (component.empty()) {
        reason = "has an empty folder name (two backslashes in a row or one at the end)";
        return false;
    }
    if (component == "." || component == "..") {
        reason = "has a '" + component + "' component";
        return false;
    }
    for (char c : component) {
        unsigned char b = static_cast<unsigned char>(c);
        // Bytes below 0x20 would also end a line of the manifest.
        if (b < 0x20) {
            reason = "has a control character";
            return false;
        }
        if (b == '<' || b == '>' || b == ':' || b == '"' || b == '/' || b == '\\' || b == '|' ||
            b == '?' || b == '*') {
            reason = std::string("has the character '") + c + "', which Windows does not allow in names";
            return false;
        }
    }
    // The component is known to be non-empty here, so back() is valid. 'a.' and 'b ' are refused,
    // while '.' and '..' were already caught above with their own reason.
    if (component.back() == '.' || component.back() == ' ') {
        reason = "has a part ending in a dot or a space, which Windows drops";
        return false;
    }
    // A name such as 'nul.txt' passes every earlier test and is refused only here.
    if (IsReservedDeviceName(component)) {
        reason = "has the Windows device name '" + component + "'";
        return false;
    }
    return true;
}

// Whole-name checks come first, then each backslash-separated part goes through
// CheckNameComponent. Two backslashes in a row, or one at the end, yield an empty part, which the
// component check refuses.
bool CheckEntryName(const std::string& name, std::string& reason) {
    if (name.empty()) {
        reason = "is empty";
        return false;
    }
    if (name.size() > kMaxNameLength) {
        reason = "is longer than " + std::to_string(kMaxNameLength) + " characters (" +
                 std::to_string(name.size()) + ")";
        return false;
    }
    if (name[0] == '\\') {
        reason = "starts with a backslash";
        return false;
    }
    // A name like 'C:x' is caught here with a clearer reason than the ':' rule in
    // CheckNameComponent would give.
    if (name.size() >= 2 && name[1] == ':') {
        reason = "has a drive";
        return false;
    }
    size_t start = 0;
    for (;;) {
        size_t end = name.find('\\', start);
        // An end of npos takes the rest of the name as the last part; start then moves one past
        // each backslash.
        std::string component = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!CheckNameComponent(component, reason)) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace cfl
