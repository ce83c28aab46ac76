/*
 * Checks candidate values against a camera setting's capability and gives a setting its starting
 * value and defaults.
 */
#include "camera/Feature.h"

#include <algorithm>

namespace lumeno {

bool Feature::Accepts(const TaggedValue& candidate) const {
    // A candidate of another kind still goes on to the check by form if its values have the same
    // size.
    if (candidate.Kind() != kind &&
        TaggedValue::ValueSizeOfKind(candidate.Kind()) != TaggedValue::ValueSizeOfKind(kind)) {
        return false;
    }
    auto number = static_cast<std::int32_t>(candidate.IntegerValue());
    switch (form) {
        case Form::kList:
            return std::any_of(choices.begin(), choices.end(),
                               [&](const Choice& c) { return c.value == number; });
        case Form::kRange:
            // The difference is taken in 64 bits so it cannot overflow; with minimum -6 and step
            // 3, -3 passes and -2 does not.
            return number >= minimum && number <= maximum &&
                   (step <= 1 || (static_cast<std::int64_t>(number) - minimum) % step == 0);
        case Form::kSingle:
            return true;
    }
    return false;
}

void Feature::Initialise(const TaggedValue& start) {
    value = start;
    value.SetTag(code);
    factoryDefault = value;
    userDefault = value;
}

}  // namespace lumeno
