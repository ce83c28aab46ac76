/*
 * Builds a camera profile from a line-based text of bracketed sections and their entries.
 * ProfileParser remembers the current section and hands each entry to that section's method, which
 * fills the profile directly. A feature is gathered over several lines and joins the profile only
 * when the next section or the end of the text lets FinishFeature check it as a whole. The first
 * error stops the parse and discards the profile. Default parses the built-in text once and shares
 * the result.
 */
#include "camera/CameraProfile.h"

#include "camera/ByteOrder.h"
#include "camera/CameraFileName.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace lumeno {

namespace {

// 1,000 TaggedValue entries would not fit one reply; no model has that many.
constexpr std::size_t kMaxFeatures = 200;
// The error messages spell out these limits as digits, so a change here must be made there too.
constexpr std::size_t kMaxChoices = 100;
constexpr std::size_t kMaxProductEntries = 100;
constexpr std::uint32_t kMaxPram = 32768;

// Returns a view into the caller's text, so the result lasts only as long as that text. The casts
// matter because isspace is undefined for negative char values.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits "word rest" at the first run of blanks.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view line) {
    line = Trim(line);
    std::size_t end = 0;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) {
        ++end;
    }
    return {line.substr(0, end), Trim(line.substr(end))};
}

// A text value: the rest of the line, or a double-quoted text (to keep
// leading blanks or write an empty text).
std::string TextValue(std::string_view text) {
    text = Trim(text);
    // Only the outer quotes go, and there are no escapes. The size test keeps a lone quote from
    // counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return std::string(text.substr(1, text.size() - 2));
    }
    return std::string(text);
}

// Decimal, 0x hexadecimal, negative, or a four-character code in single quotes.
std::optional<std::int64_t> NumberValue(std::string_view text) {
    text = Trim(text);
    // Six characters are the two quotes and the four of the code: 'abcd' gives 0x61626364.
    if (text.size() == 6 && text.front() == '\'' && text.back() == '\'') {
        char code[5] = {text[1], text[2], text[3], text[4], 0};
        return static_cast<std::int64_t>(FourCc(code));
    }
    // The sign comes off before the prefix is looked for, so "-0x10" is read as -16. from_chars
    // does not accept a 0x prefix itself.
    bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::int64_t value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character it cannot use, so the end test is what
    // refuses "12ab". An empty text, such as a missing word, is refused too.
    if (failure != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Takes the text exactly as it is, without trimming, so callers pass a word that is already
// trimmed.
std::optional<std::uint32_t> CodeValue(std::string_view text) {
    if (text.size() != 4) {
        return std::nullopt;
    }
    char code[5] = {text[0], text[1], text[2], text[3], 0};
    return FourCc(code);
}

// Blanks between digits are ignored, so "0A ff" and "0Aff" give the same two bytes. The digit
// count must match count exactly; nothing is padded or cut.
std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text, std::size_t count) {
    std::string digits;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        }
    }
    if (digits.size() != count * 2) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned value = 0;
        auto [end, failure] =
            std::from_chars(digits.data() + 2 * i, digits.data() + 2 * i + 2, value, 16);
        // For a pair such as "4G" from_chars succeeds after one digit, and only the end test
        // catches it.
        if (failure != std::errc() || end != digits.data() + 2 * i + 2) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

// Accepts the signed and the unsigned 32-bit range together, from -2147483648 to 4294967295, since
// callers keep only the 32 bits. Thus -1 and 0xFFFFFFFF both pass and are stored alike.
bool FitsInt32(std::int64_t value) {
    return value >= INT32_MIN && value <= static_cast<std::int64_t>(UINT32_MAX);
}

// Serves a single Run: the state starts empty, is never reset as a whole, and the finished profile
// is moved out at the end. The methods return false once Fail has recorded a reason, and Run then
// gives up.
class ProfileParser {
  public:
    explicit ProfileParser(std::string* error) : error_(error) {}

    std::optional<CameraProfile> Run(std::string_view text) {
        std::istringstream lines{std::string(text)};
        std::string line;
        while (std::getline(lines, line)) {
            ++lineNumber_;
            // The views passed on from here point into line, which the next getline overwrites, so
            // whatever is kept must be copied. Trimming also removes the carriage return of a CRLF
            // line.
            std::string_view content = Trim(line);
            // A "#" starts a comment only at the front of a line; later in a line it belongs to
            // the value.
            if (content.empty() || content.front() == '#') {
                continue;
            }
            sawEntry_ = true;
            if (!(content.front() == '[' ? Section(content) : Entry(content))) {
                return std::nullopt;
            }
        }
        // The last feature has no section after it to close it, so it is finished here, before the
        // test for an empty feature list.
        if (!FinishFeature()) {
            return std::nullopt;
        }
        if (profile_.features.empty()) {
            // A camera without features answers nothing a host asks first: no camera at all.
            ++lineNumber_;
            Fail(std::string(sawEntry_ ? "the profile describes no feature"
                                       : "the profile is empty") +
                 ": it needs at least one [feature qual] section");
            return std::nullopt;
        }
        // A member is not moved by a plain return, so without std::move the whole profile would be
        // copied.
        return std::move(profile_);
    }

  private:
    // Always returns false, which lets callers write "condition || Fail(...)" and build the
    // message only when the condition fails. The line reported is the one being read, even when
    // the trouble lies in a feature begun earlier.
    bool Fail(const std::string& message) {
        if (error_ != nullptr) {
            *error_ = "line " + std::to_string(lineNumber_) + ": " + message;
        }
        return false;
    }

    bool Section(std::string_view content) {
        if (content.back() != ']') {
            return Fail("a section is written [name]");
        }
        // Closes the open feature before the new header is examined, so an incomplete feature is
        // reported ahead of a mistake in the header. It also puts that feature in the profile,
        // where the duplicate test below can find it.
        if (!FinishFeature()) {
            return false;
        }
        auto [kind, argument] = SplitWord(content.substr(1, content.size() - 2));
        section_ = std::string(kind);
        if (section_ == "feature") {
            auto code = CodeValue(argument);
            if (!code || *code == 0) {
                return Fail("a feature is named by four characters: [feature qual]");
            }
            // Without this test a second description would be stored but never found, because
            // FindFeature returns the first match.
            if (profile_.FindFeature(*code) != nullptr) {
                return Fail("feature '" + std::string(argument) + "' is described twice");
            }
            if (profile_.features.size() >= kMaxFeatures) {
                return Fail("more than 200 features");
            }
            feature_ = Feature{};
            feature_->code = *code;
            // FinishFeature leaves start_ as it was, so without this reset a feature with no
            // default would take over the previous one's.
            start_.reset();
            return true;
        }
        if (section_ == "product" || section_ == "identify" || section_ == "camera" ||
            section_ == "system") {
            // These sections may appear more than once; a later one simply carries on filling the
            // same profile.
            return argument.empty() || Fail("[" + section_ + "] takes no argument");
        }
        return Fail("unknown section [" + section_ + "]");
    }

    // Before the first header section_ is empty and matches none of the names, so an early entry
    // reaches the error at the end.
    bool Entry(std::string_view content) {
        auto [key, rest] = SplitWord(content);
        if (section_ == "product") {
            return ProductEntry(key, rest);
        }
        if (section_ == "identify") {
            return IdentifyEntry(key, rest);
        }
        if (section_ == "camera") {
            return CameraEntry(key, rest);
        }
        if (section_ == "system") {
            return SystemEntry(key, rest);
        }
        if (section_ == "feature") {
            return FeatureEntry(key, rest);
        }
        return Fail("an entry outside any section");
    }

    // Handles lines of the form "tag int N" or "tag text T". Entries keep the order of the text,
    // and a repeated tag is stored again rather than replacing the first.
    bool ProductEntry(std::string_view key, std::string_view rest) {
        auto code = CodeValue(key);
        auto [kind, value] = SplitWord(rest);
        if (!code) {
            return Fail("a product entry starts with its four-character tag");
        }
        if (profile_.productInfo.size() >= kMaxProductEntries) {
            return Fail("more than 100 product entries");
        }
        if (kind == "text") {
            profile_.productInfo.push_back(TaggedValue::Text(*code, TextValue(value)));
            return true;
        }
        if (kind == "int") {
            auto number = NumberValue(value);
            if (!number || !FitsInt32(*number)) {
                return Fail("not a 32-bit number: " + std::string(value));
            }
            profile_.productInfo.push_back(
                TaggedValue::Integer(*code, static_cast<std::uint32_t>(*number)));
            return true;
        }
        return Fail("a product entry is 'tag int N' or 'tag text T'");
    }

    bool IdentifyEntry(std::string_view key, std::string_view rest) {
        if (key == "word") {
            auto number = NumberValue(rest);
            if (!number || !FitsInt32(*number)) {
                return Fail("word takes a 32-bit number");
            }
            profile_.identificationWord = static_cast<std::uint32_t>(*number);
            return true;
        }
        if (key == "text") {
            // Stored before its length is checked, which does no harm because a failure makes Run
            // discard the whole profile. The capture settings below rely on the same.
            profile_.identificationText = TextValue(rest);
            return profile_.identificationText.size() <= 32 ||
                   Fail("the identification text holds at most 32 bytes");
        }
        return Fail("[identify] knows word and text");
    }

    // Each key sets one field, and if a key is repeated the last line wins.
    bool CameraEntry(std::string_view key, std::string_view rest) {
        if (key == "pram" || key == "capacity") {
            auto number = NumberValue(rest);
            // Only pram has an upper limit here; capacity may be any non-negative number that
            // NumberValue can read.
            if (!number || *number < 0 || (key == "pram" && *number > kMaxPram)) {
                return Fail(std::string(key) + " takes a size in bytes (pram at most 32768)");
            }
            if (key == "pram") {
                profile_.pramSize = static_cast<std::uint32_t>(*number);
            } else {
                profile_.capacity = static_cast<std::uint64_t>(*number);
            }
            return true;
        }
        if (key == "power") {
            if (rest != "external" && rest != "battery") {
                return Fail("power is external or battery");
            }
            profile_.externalPower = rest == "external";
            return true;
        }
        if (key == "capture-folder") {
            profile_.captureFolder = TextValue(rest);
            // IsValidFolderPath accepts an empty path as a drive's root, so the empty case has to
            // be refused separately.
            return (!profile_.captureFolder.empty() && IsValidFolderPath(profile_.captureFolder)) ||
                   Fail("capture-folder is a folder path such as DCIM/100LUMNO/");
        }
        if (key == "capture-prefix") {
            profile_.capturePrefix = TextValue(rest);
            return (!profile_.capturePrefix.empty() && profile_.capturePrefix.size() <= 4 &&
                    IsValidFileName(profile_.capturePrefix)) ||
                   Fail("capture-prefix holds 1 to 4 characters");
        }
        return Fail("[camera] knows pram, capacity, power, capture-folder and capture-prefix");
    }

    bool SystemEntry(std::string_view key, std::string_view rest) {
        // The first word is the file name and all the rest the display name, so "app NOTE.APP My
        // Notes" gives "NOTE.APP" and "My Notes" without quotes.
        auto [fileName, displayName] = SplitWord(rest);
        CameraProfile::SystemFile file;
        if (key == "app") {
            file.kind = CameraFile::SystemKind::kApplication;
        } else if (key == "script") {
            file.kind = CameraFile::SystemKind::kScript;
        } else {
            return Fail(
                "[system] entries are 'app NAME.EXT display name' or 'script NAME.EXT display "
                "name'");
        }
        file.fileName = std::string(fileName);
        file.displayName = TextValue(displayName);
        if (!IsValidFileName(file.fileName) || file.fileName.size() > 15) {
            return Fail("not an 8.3 file name: " + file.fileName);
        }
        if (file.displayName.size() > 31) {
            return Fail("a display name holds at most 31 characters");
        }
        profile_.systemFiles.push_back(std::move(file));
        return true;
    }

    bool FeatureEntry(std::string_view key, std::string_view rest) {
        // feature_ holds a value whenever section_ is "feature": Section sets both, and any
        // failure in between ends the parse.
        Feature& feature = *feature_;
        if (key == "name") {
            feature.name = TextValue(rest);
            return feature.name.size() <= 31 || Fail("a feature name holds at most 31 characters");
        }
        if (key == "readonly") {
            feature.readOnly = true;
            return true;
        }
        if (key == "list") {
            return ListEntry(rest);
        }
        if (key == "range") {
            return RangeEntry(rest);
        }
        if (key == "int" || key == "text" || key == "bytes") {
            feature.form = Feature::Form::kSingle;
            // The kind has to be set before StartValue runs, because StartValue uses it to decide
            // how to read the rest of the line.
            feature.kind = key == "int"
                               ? TaggedValue::kKindInteger
                               : (key == "text" ? TaggedValue::kKindText : TaggedValue::kKindBytes);
            // The value is optional: "int 5" also sets the start value, while a bare "int" leaves
            // it to a default line or to FinishFeature.
            return rest.empty() || StartValue(rest);
        }
        if (key == "default") {
            return StartValue(rest);
        }
        return Fail("a feature knows name, list, range, int, text, bytes, default and readonly");
    }

    // 'list Name=value, Name=value': the feature's choices.
    bool ListEntry(std::string_view rest) {
        Feature& feature = *feature_;
        feature.form = Feature::Form::kList;
        feature.kind = TaggedValue::kKindInteger;
        std::string_view items = rest;
        // For "Off=0, On=1" the first pass takes "Off=0" and leaves " On=1"; the second finds no
        // comma and empties items. A comma after the last choice is harmless, but an empty item
        // between two commas is refused.
        while (!Trim(items).empty()) {
            auto comma = items.find(',');
            std::string_view item = Trim(items.substr(0, comma));
            items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
            // Searching from the right lets a name contain "=": "A=B=3" is the choice "A=B" with
            // value 3. A comma, however, ends an item even inside quotes.
            auto equals = item.rfind('=');
            auto number = equals == std::string_view::npos ? std::nullopt
                                                           : NumberValue(item.substr(equals + 1));
            if (!number || !FitsInt32(*number)) {
                return Fail("a list is 'Name=value, Name=value'");
            }
            std::string choiceName = TextValue(item.substr(0, equals));
            if (choiceName.size() > 32 || feature.choices.size() >= kMaxChoices) {
                return Fail(
                    "a choice name holds at most 32 characters, a list at most 100 choices");
            }
            // Choices are signed, so 0xFFFFFFFF is stored as -1. A second list line adds to the
            // choices already there.
            feature.choices.push_back({choiceName, static_cast<std::int32_t>(*number)});
        }
        return !feature.choices.empty() || Fail("an empty list");
    }

    // 'range MIN MAX [STEP]'.
    bool RangeEntry(std::string_view rest) {
        Feature& feature = *feature_;
        std::istringstream words{std::string(rest)};
        std::string minimum, maximum, step;
        words >> minimum >> maximum >> step;
        auto low = NumberValue(minimum);
        auto high = NumberValue(maximum);
        // Words missing from the line stay empty. An empty step means 1, while an empty MIN or MAX
        // gives no number and is refused below.
        auto stride = step.empty() ? std::optional<std::int64_t>(1) : NumberValue(step);
        // With low <= high, testing low against the bottom and high against the top keeps both
        // inside the signed range. This is narrower than FitsInt32, so 0xFFFFFFFF is refused as a
        // maximum.
        if (!low || !high || !stride || *low > *high || *stride < 1 || *low < INT32_MIN ||
            *high > INT32_MAX) {
            return Fail("a range is 'range MIN MAX [STEP]' with MIN <= MAX");
        }
        feature.form = Feature::Form::kRange;
        feature.kind = TaggedValue::kKindInteger;
        feature.minimum = static_cast<std::int32_t>(*low);
        feature.maximum = static_cast<std::int32_t>(*high);
        feature.step = static_cast<std::int32_t>(*stride);
        return true;
    }

    // Reads the value according to the kind known so far and only stores it. Whether the feature
    // accepts it is decided in FinishFeature, once all its lines have been read.
    bool StartValue(std::string_view rest) {
        Feature& feature = *feature_;
        if (feature.kind == TaggedValue::kKindText) {
            std::string text = TextValue(rest);
            if (text.size() > 32) {
                return Fail("a text value holds at most 32 bytes");
            }
            start_ = TaggedValue::Text(feature.code, text);
            return true;
        }
        if (feature.kind == TaggedValue::kKindBytes) {
            auto bytes = HexBytes(rest, 16);
            if (!bytes) {
                return Fail("a 16-byte value is written as 32 hexadecimal digits");
            }
            start_ = TaggedValue::Bytes(feature.code, *bytes);
            return true;
        }
        auto number = NumberValue(rest);
        if (!number || !FitsInt32(*number)) {
            return Fail("not a 32-bit number: " + std::string(rest));
        }
        start_ = TaggedValue::Integer(feature.code, static_cast<std::uint32_t>(*number));
        return true;
    }

    // Completes the open feature and moves it into the profile. With none open it succeeds at
    // once, so it can be called at each header and again at the end.
    bool FinishFeature() {
        if (!feature_) {
            return true;
        }
        Feature& feature = *feature_;
        if (feature.name.empty()) {
            return Fail("the feature before this line has no name");
        }
        // Without an explicit start value this is a placeholder made from empty wire data; lists
        // and ranges replace it just below.
        TaggedValue start =
            start_.value_or(TaggedValue::FromWireValue(feature.code, feature.kind, {}));
        if (!start_) {
            // A list starts at its first choice and a range at its minimum, so "range 1 10" starts
            // at 1. front() is valid because ListEntry, the one place that sets kList, fails on an
            // empty list.
            if (feature.form == Feature::Form::kList) {
                start = TaggedValue::Integer(
                    feature.code, static_cast<std::uint32_t>(feature.choices.front().value));
            } else if (feature.form == Feature::Form::kRange) {
                start =
                    TaggedValue::Integer(feature.code, static_cast<std::uint32_t>(feature.minimum));
            }
        }
        // Catches a default that was read under one kind before a later line changed the feature
        // to another.
        if (start.Kind() != feature.kind) {
            return Fail("the default of the feature before this line does not match its kind");
        }
        if (!feature.Accepts(start)) {
            return Fail("the default of the feature before this line is not one of its values");
        }
        feature.Initialise(start);
        profile_.features.push_back(std::move(feature));
        // A moved-from optional still holds a value, so without the reset the next call would try
        // to finish this feature again.
        feature_.reset();
        return true;
    }

    // Borrowed from the caller and may be null, in which case the reason is dropped.
    std::string* error_;
    CameraProfile profile_;
    std::string section_;
    // Holds a value from a feature's header until FinishFeature accepts it.
    std::optional<Feature> feature_;
    // The explicit start value of the open feature; empty means FinishFeature has to choose one.
    std::optional<TaggedValue> start_;
    int lineNumber_ = 0;
    // Only selects the wording when no feature was found: a text of nothing but blanks and
    // comments counts as empty.
    bool sawEntry_ = false;
};

}  // namespace

// Writes to error only on failure, so on success the caller's string keeps its old content.
std::optional<CameraProfile> CameraProfile::Parse(std::string_view text, std::string* error) {
    return ProfileParser(error).Run(text);
}

const CameraProfile& CameraProfile::Default() {
    // A function-local static is built on the first call, once even if several threads arrive
    // together, and the returned reference stays valid until the program's static objects are
    // destroyed.
    static const CameraProfile profile = [] {
        std::string error;
        auto parsed = Parse(DefaultProfileText(), &error);
        // The built-in text is part of this library; a failure here is a bug
        // caught by the first test that builds a camera.
        return parsed ? *parsed : CameraProfile{};
    }();
    return profile;
}

// The pointer leads into features and is invalid once that vector reallocates; nullptr means no
// such code. The parser also uses this search to detect duplicates.
const Feature* CameraProfile::FindFeature(std::uint32_t code) const {
    for (const auto& feature : features) {
        if (feature.code == code) {
            return &feature;
        }
    }
    return nullptr;
}

}  // namespace lumeno
