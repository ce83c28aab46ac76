#pragma once

#include "camera/TaggedValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumeno {

// One camera setting: its capability (a list of named integers, an integer
// range, or a single value of any kind), its current value and two defaults.
// The factory default never changes; the user default starts equal to it and
// is what the host may set.
struct Feature {
    enum class Form : std::uint32_t { kList = 1, kRange = 2, kSingle = 3 };

    struct Choice {
        std::string name;
        std::int32_t value = 0;
    };

    std::uint32_t code = 0;
    std::string name;
    Form form = Form::kSingle;
    std::uint32_t kind = TaggedValue::kKindInteger;
    std::vector<Choice> choices;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    bool readOnly = false;

    TaggedValue value;
    TaggedValue factoryDefault;
    TaggedValue userDefault;

    // Whether a value of this feature's kind may be set: a list value must be
    // one of its choices, a range value inside the range and on its steps.
    bool Accepts(const TaggedValue& candidate) const;
    // Sets value and both defaults to the same starting value.
    void Initialise(const TaggedValue& start);
};

}  // namespace lumeno
