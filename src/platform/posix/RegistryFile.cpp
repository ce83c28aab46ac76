// Reading and writing the registry's text form. The reader is given whatever lies at the
// registry's path, so it takes nothing on trust: every field is checked before it is used.
#include "platform/posix/RegistryFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tesselo::platform::registry {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";

// Decides whether the quoted form can carry a value without loss: REG_SZ with its one NUL at the
// end and no control bytes before it. A newline would split the line, and an embedded NUL is below
// 0x20 too, so such values go out as hex instead.
bool IsPlainText(const Value& value) {
    if (value.type != REG_SZ || value.data.empty() || value.data.back() != 0) {
        return false;
    }
    return std::all_of(value.data.begin(), value.data.end() - 1,
                       [](BYTE b) { return b >= 0x20 && b != 0x7F; });
}

// ParseQuoted undoes this escaping: a\b is written as "a\\b" and read back as a\b.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    return quoted + "\"";
}

std::string Digits(unsigned number, const char* format) {
    // Room for the eight hex digits of a 32-bit number and the closing NUL.
    char digits[9];
    std::snprintf(digits, sizeof digits, format, number);
    return digits;
}

std::string DataText(const Value& value) {
    if (IsPlainText(value)) {
        return Quoted(std::string(value.data.begin(), value.data.end() - 1));
    }
    // A REG_DWORD of another length falls through to the hex form, which keeps its type and its
    // exact bytes.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number = 0;
        // Copied in host byte order, as ParseData copies it back: on a little-endian machine the
        // bytes 01 00 00 00 become dword:00000001.
        std::memcpy(&number, value.data.data(), 4);
        return "dword:" + Digits(number, "%08x");
    }
    std::string text = "hex(" + Digits(value.type, "%x") + "):";
    // All bytes go on one line, without continuations. Empty data leaves nothing after the colon,
    // which ParseHexBytes accepts as no bytes.
    for (size_t i = 0; i < value.data.size(); ++i) {
        text += (i == 0 ? "" : ",") + Digits(value.data[i], "%02x");
    }
    return text;
}

// Reads a quoted text at `pos`, leaving `pos` after its closing quote.
std::optional<std::string> ParseQuoted(std::string_view line, size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') {
        return std::nullopt;
    }
    std::string text;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        // A backslash makes the next character literal whatever it is, so \n reads as a plain n; a
        // backslash at the very end fails.
        if (c == '\\') {
            if (++pos == line.size()) {
                return std::nullopt;
            }
            c = line[pos];
        }
        text.push_back(c);
    }
    return std::nullopt;
}

bool ParseHexNumber(std::string_view text, unsigned long long limit, unsigned long long* out) {
    // Sixteen digits fill 64 bits, so strtoull cannot overflow. The digit check keeps out the
    // sign, blanks and 0x prefix that strtoull would accept.
    if (text.empty() || text.size() > 16 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return false;
    }
    *out = std::strtoull(std::string(text).c_str(), nullptr, 16);
    return *out <= limit;
}

// "01,ff,10" (a trailing comma allowed, as a continued list leaves one) into bytes.
bool ParseHexBytes(std::string_view bytes, std::vector<BYTE>* data) {
    // Each step covers two digits and a comma. "01,ff," is read at 0 and 3 and ends at 6, while
    // "01,f" fails at 3 because its second digit is missing.
    for (size_t at = 0; at < bytes.size(); at += 3) {
        unsigned long long byte = 0;
        if (at + 2 > bytes.size() || !ParseHexNumber(bytes.substr(at, 2), 0xFF, &byte) ||
            (at + 2 < bytes.size() && bytes[at + 2] != ',')) {
            return false;
        }
        data->push_back(static_cast<BYTE>(byte));
    }
    return true;
}

// The part after '=': a quoted text, dword:, hex: (binary) or hex(type):.
bool ParseData(std::string_view data, Value* value) {
    if (!data.empty() && data[0] == '"') {
        size_t end = 0;
        auto text = ParseQuoted(data, end);
        // Anything after the closing quote makes the whole value invalid.
        if (!text || end != data.size()) {
            return false;
        }
        value->type = REG_SZ;
        value->data.assign(text->begin(), text->end());
        // The quoted form leaves out the terminating NUL, so it is put back here; without it
        // IsPlainText would refuse the value at the next write.
        value->data.push_back(0);
        return true;
    }
    unsigned long long number = 0;
    if (data.starts_with("dword:")) {
        if (!ParseHexNumber(data.substr(6), 0xFFFFFFFFull, &number)) {
            return false;
        }
        const DWORD dword = static_cast<DWORD>(number);
        value->type = REG_DWORD;
        value->data.resize(4);
        std::memcpy(value->data.data(), &dword, 4);
        return true;
    }
    if (data.starts_with("hex:")) {
        value->type = REG_BINARY;
        return ParseHexBytes(data.substr(4), &value->data);
    }
    // In "hex(2):41,00" close is 5, so the type is read from the one character at 4 and the bytes
    // start at 7. The prefix is tested before the substr, which keeps close - 4 from wrapping.
    const size_t close = data.find("):");
    if (!data.starts_with("hex(") || close == std::string_view::npos ||
        !ParseHexNumber(data.substr(4, close - 4), 0xFFFFFFFFull, &number)) {
        return false;
    }
    value->type = static_cast<DWORD>(number);
    return ParseHexBytes(data.substr(close + 2), &value->data);
}

std::optional<Value> ParseValue(std::string_view line) {
    Value value;
    size_t pos = 1;
    if (line[0] != '@') {
        pos = 0;
        auto name = ParseQuoted(line, pos);
        // The default value is spelled @ and has an empty name, so a quoted empty name is refused
        // as a second spelling of it.
        if (!name || name->empty()) {
            return std::nullopt;
        }
        value.name = *name;
    }
    if (pos >= line.size() || line[pos] != '=' || !ParseData(line.substr(pos + 1), &value)) {
        return std::nullopt;
    }
    return value;
}

// The text as lines without their ends, "\n" or "\r\n".
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool Next(std::string_view* line) {
        if (at_ >= text_.size()) {
            return false;
        }
        // A last line without a newline runs to the end of the text; a newline at the end adds no
        // empty line after it.
        const size_t end = std::min(text_.find('\n', at_), text_.size());
        *line = text_.substr(at_, end - at_);
        if (line->ends_with('\r')) {
            line->remove_suffix(1);
        }
        at_ = end + 1;
        ++number_;
        return true;
    }

    // A value line that ends in a backslash goes on in the next line, indented.
    std::string Joined(std::string_view first) {
        std::string joined(first);
        std::string_view more;
        // "hex:01,\" followed by "  02" becomes "hex:01,02". A blank continuation adds nothing,
        // and a backslash on the last line stays for the parser to refuse.
        while (joined.ends_with('\\') && Next(&more)) {
            joined.pop_back();
            joined.append(more.substr(std::min(more.find_first_not_of(" \t"), more.size())));
        }
        return joined;
    }

    size_t Number() const { return number_; }

  private:
    std::string_view text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

Key& KeyWithParents(Hive& hive, const std::string& path) {
    // The roots are not keys of the file; the first parent is the key below one.
    for (size_t end = path.find('\\'); end != std::string::npos;) {
        end = path.find('\\', end + 1);
        if (end == std::string::npos) {
            break;
        }
        Key& parent = hive[Folded(path.substr(0, end))];
        // An empty path marks an entry just made by the lookup. A parent borrows its spelling from
        // the child until its own section sets it.
        if (parent.path.empty()) {
            parent.path = path.substr(0, end);
        }
    }
    Key& key = hive[Folded(path)];
    key.path = path;
    return key;
}

// A later value of the same folded name replaces the earlier one in place, spelling included, so a
// key never holds two values that a lookup could not tell apart.
void Store(Key& key, Value value) {
    const std::string folded = Folded(value.name);
    for (Value& held : key.values) {
        if (Folded(held.name) == folded) {
            held = std::move(value);
            return;
        }
    }
    key.values.push_back(std::move(value));
}

std::optional<Hive> Fail(ParseError* error, size_t line, const char* reason) {
    *error = ParseError{line, reason};
    return std::nullopt;
}

}  // namespace

std::string Folded(const std::string& text) {
    std::string folded = text;
    // The unsigned char parameter keeps bytes above 0x7F within the range tolower accepts.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

// Tests the shape alone: a path without a backslash counts as a root, whatever its name.
bool IsRoot(const std::string& path) {
    return path.find('\\') == std::string::npos;
}

// All or nothing: the first bad line discards what was read before it, so a caller cannot write
// back half a registry. Empty text is an empty registry, but other text needs the header.
std::optional<Hive> ParseFile(std::string_view text, ParseError* error) {
    Hive hive;
    LineReader lines(text);
    std::string_view line;
    if (!lines.Next(&line) || line != kHeader) {
        if (text.empty()) {
            return hive;
        }
        return Fail(error, 1, "the first line is not REGEDIT4");
    }
    Key* current = nullptr;
    while (lines.Next(&line)) {
        // Taken before Joined moves the counter on, so an error names the line where the value
        // starts.
        const size_t number = lines.Number();
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            // The size test refuses "[]", which would name a key with an empty path.
            if (line.size() < 3 || line.back() != ']') {
                return Fail(error, number, "a key name without its closing bracket");
            }
            current = &KeyWithParents(hive, std::string(line.substr(1, line.size() - 2)));
            continue;
        }
        if (current == nullptr) {
            return Fail(error, number, "a value before the first key");
        }
        auto value = ParseValue(lines.Joined(line));
        if (!value) {
            return Fail(error, number, "a value that is not \"name\"=data or @=data");
        }
        Store(*current, std::move(*value));
    }
    return hive;
}

std::string SerializeFile(const Hive& hive) {
    std::ostringstream out;
    out << kHeader << "\n";
    for (const auto& [folded, key] : hive) {
        // Keys without values get their section too, or they would be gone at the next read.
        out << "\n[" << key.path << "]\n";
        for (const Value& value : key.values) {
            out << (value.name.empty() ? "@" : Quoted(value.name)) << "=" << DataText(value)
                << "\n";
        }
    }
    return out.str();
}

}  // namespace tesselo::platform::registry
