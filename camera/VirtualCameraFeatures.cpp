// Features, the S1 mode and capture.
#include "camera/VirtualCamera.h"

#include "camera/ByteOrder.h"

namespace lumeno {

namespace {

// Answers host requests that read or change features, their defaults and the S1 mode, and those
// that start or stop capture. A handler reads its fields from offset 12 on, checks length and
// Ok(), looks the feature up by code and changes state only after its checks pass. Each feature
// holds a current value, a user default and a factory default; the defaults reach the current
// value only through RestoreDefault. StartCapture hands bursts and time-lapses to CaptureBurst and
// StartProgram, and the time-lapse state they leave decides whether a later capture may start.
constexpr std::uint32_t kFactoryDefault = 0;
// Largest burst a request may name: 9 passes, 10 is refused.
constexpr std::uint32_t kMaxBurst = 9;

// The buffer holds exactly one wire entry and goes out whole, so entries appended in turn lie at a
// fixed stride.
void AppendEntry(ReplyWriter& reply, const TaggedValue& value) {
    std::uint8_t wire[TaggedValue::kWireSize];
    value.WriteEntry(wire, 0);
    reply.Bytes(wire);
}

// A single value reply: a count of 1 at offset 12, then the entry.
void AppendValueReply(ReplyWriter& reply, const TaggedValue& value) {
    // The count gives a single value the same layout as the full list in FeatureValues.
    reply.U32(1);
    AppendEntry(reply, value);
}

}  // namespace

// Searches in order, so the first match wins. The result points into features_ itself, not to a
// copy, and nullptr means the code is unknown.
const Feature* VirtualCamera::FindFeature(std::uint32_t code) const {
    for (const auto& feature : features_) {
        if (feature.code == code) {
            return &feature;
        }
    }
    return nullptr;
}

// The same search for handlers that write through the result. GetDefault uses it too, because
// SelectDefault takes a non-const Feature.
Feature* VirtualCamera::FindMutableFeature(std::uint32_t code) {
    for (auto& feature : features_) {
        if (feature.code == code) {
            return &feature;
        }
    }
    return nullptr;
}

// Selector 0 is the factory default, which never changes; 1 and 2 name the
// user default (the host's "set default" sends 2).
TaggedValue* VirtualCamera::SelectDefault(Feature& feature, std::uint32_t selector) {
    if (selector == kFactoryDefault) {
        return &feature.factoryDefault;
    }
    if (selector == 1 || selector == 2) {
        return &feature.userDefault;
    }
    // Selectors from 3 up end here. A caller must test for nullptr, or check the selector first as
    // RestoreDefault does.
    return nullptr;
}

// Describes one feature. The fields up to the name are common to all forms; what follows depends
// on the form, so the host has to read the form before it can parse the rest.
ResultWord VirtualCamera::Capability(ByteReader& request, ReplyWriter& reply) {
    std::uint32_t code = request.U32(12);
    if (request.Size() != 16 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    const Feature* feature = FindFeature(code);
    if (feature == nullptr) {
        return ResultWord::kNotFound;
    }
    // This is the number of features the camera has, not the number described in this reply.
    reply.U32(static_cast<std::uint32_t>(features_.size()));
    reply.U32(feature->code);
    reply.U32(static_cast<std::uint32_t>(feature->form));
    reply.Text(feature->name, 32);
    switch (feature->form) {
        case Feature::Form::kList:
            reply.U32(static_cast<std::uint32_t>(feature->choices.size()));
            // The default sent with a list is the user's, so a successful SetDefault shows in
            // later replies.
            reply.U32(feature->userDefault.IntegerValue());
            for (const auto& choice : feature->choices) {
                reply.Text(choice.name, 32);
                reply.U32(static_cast<std::uint32_t>(choice.value));
            }
            break;
        // A range sends only its limits and step; the host gets the current value from
        // FeatureValues.
        case Feature::Form::kRange:
            reply.U32(static_cast<std::uint32_t>(feature->minimum));
            reply.U32(static_cast<std::uint32_t>(feature->maximum));
            reply.U32(static_cast<std::uint32_t>(feature->step));
            break;
        case Feature::Form::kSingle:
            // A single-value feature sends its current value, preceded by the kind that tells the
            // host how to read the bytes.
            reply.U32(feature->kind);
            reply.Bytes(feature->value.ValueBytes());
            break;
    }
    return ResultWord::kOk;
}

// The request's length picks the answer: a bare header asks for the current values of all
// features, 16 bytes ask for the one whose code is at offset 12.
ResultWord VirtualCamera::FeatureValues(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() == ReplyWriter::kHeaderSize) {
        reply.U32(static_cast<std::uint32_t>(features_.size()));
        for (const auto& feature : features_) {
            AppendEntry(reply, feature.value);
        }
        return ResultWord::kOk;
    }
    std::uint32_t code = request.U32(12);
    if (request.Size() != 16 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    const Feature* feature = FindFeature(code);
    if (feature == nullptr) {
        return ResultWord::kNotFound;
    }
    AppendValueReply(reply, feature->value);
    return ResultWord::kOk;
}

// The feature has to be found before the length can be judged, so an unknown code is reported
// ahead of a bad length. A 4-byte integer value, for example, makes a request of 20 bytes.
ResultWord VirtualCamera::SetFeatureValue(ByteReader& request, ReplyWriter&) {
    std::uint32_t code = request.U32(12);
    if (!request.Ok()) {
        return ResultWord::kBadLength;
    }
    Feature* feature = FindMutableFeature(code);
    if (feature == nullptr) {
        return ResultWord::kNotFound;
    }
    // The request carries no kind: its size must be that of the feature's value.
    std::size_t valueSize = TaggedValue::ValueSizeOfKind(feature->kind);
    if (request.Size() != 16 + valueSize) {
        return ResultWord::kBadLength;
    }
    if (feature->readOnly) {
        return ResultWord::kReadOnly;
    }
    // The value is built apart and judged by Accepts first, so a refused one leaves the current
    // value untouched.
    TaggedValue candidate =
        TaggedValue::FromWireValue(code, feature->kind, request.Bytes(16, valueSize));
    if (!feature->Accepts(candidate)) {
        return ResultWord::kBadParameter;
    }
    feature->value = candidate;
    return ResultWord::kOk;
}

// Reading is allowed for both defaults, and for read-only features as well.
ResultWord VirtualCamera::GetDefault(ByteReader& request, ReplyWriter& reply) {
    std::uint32_t selector = request.U32(12);
    std::uint32_t code = request.U32(16);
    if (request.Size() != 20 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    Feature* feature = FindMutableFeature(code);
    if (feature == nullptr) {
        return ResultWord::kNotFound;
    }
    const TaggedValue* selected = SelectDefault(*feature, selector);
    if (selected == nullptr) {
        return ResultWord::kBadParameter;
    }
    AppendValueReply(reply, *selected);
    return ResultWord::kOk;
}

// Changes the stored user default only; the current value stays as it is until RestoreDefault
// copies the default over it.
ResultWord VirtualCamera::SetDefault(ByteReader& request, ReplyWriter&) {
    std::uint32_t selector = request.U32(12);
    std::uint32_t code = request.U32(16);
    if (!request.Ok()) {
        return ResultWord::kBadLength;
    }
    Feature* feature = FindMutableFeature(code);
    if (feature == nullptr) {
        return ResultWord::kNotFound;
    }
    std::size_t valueSize = TaggedValue::ValueSizeOfKind(feature->kind);
    if (request.Size() != 20 + valueSize) {
        return ResultWord::kBadLength;
    }
    // An unknown selector is a bad parameter, while selector 0 is valid but read-only, so this
    // test has to come before the next one.
    TaggedValue* selected = SelectDefault(*feature, selector);
    if (selected == nullptr) {
        return ResultWord::kBadParameter;
    }
    if (selector == kFactoryDefault || feature->readOnly) {
        return ResultWord::kReadOnly;
    }
    TaggedValue candidate =
        TaggedValue::FromWireValue(code, feature->kind, request.Bytes(20, valueSize));
    if (!feature->Accepts(candidate)) {
        return ResultWord::kBadParameter;
    }
    *selected = candidate;
    return ResultWord::kOk;
}

ResultWord VirtualCamera::RestoreDefault(ByteReader& request, ReplyWriter&) {
    std::uint32_t selector = request.U32(12);
    // A 16-byte request has no code field, so offset 16 is read only when the length is 20. Code 0
    // means all features, whether it was sent or filled in here.
    std::uint32_t code = request.Size() == 20 ? request.U32(16) : 0;
    if ((request.Size() != 16 && request.Size() != 20) || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    // Checked up front because the results of SelectDefault are dereferenced below without a test
    // for nullptr.
    if (selector != kFactoryDefault && selector != 1 && selector != 2) {
        return ResultWord::kBadParameter;
    }
    if (code == 0) {
        // No feature named: every writable feature goes back to its default.
        for (auto& feature : features_) {
            // Read-only features are passed over in silence here, whereas naming one directly
            // returns kReadOnly.
            if (!feature.readOnly) {
                feature.value = *SelectDefault(feature, selector);
            }
        }
        return ResultWord::kOk;
    }
    Feature* feature = FindMutableFeature(code);
    if (feature == nullptr) {
        return ResultWord::kNotFound;
    }
    if (feature->readOnly) {
        return ResultWord::kReadOnly;
    }
    feature->value = *SelectDefault(*feature, selector);
    return ResultWord::kOk;
}

ResultWord VirtualCamera::GetS1(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != ReplyWriter::kHeaderSize) {
        return ResultWord::kBadLength;
    }
    reply.U32(s1Mode_);
    return ResultWord::kOk;
}

ResultWord VirtualCamera::SetS1(ByteReader& request, ReplyWriter&) {
    std::uint32_t mode = request.U32(12);
    if (request.Size() != 16 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    // The mode is unsigned, so this leaves just 0 and 1.
    if (mode > 1) {
        return ResultWord::kBadParameter;
    }
    s1Mode_ = mode;
    return ResultWord::kOk;
}

// Capture modes: 0 one still (16 bytes); 1 a burst of N stills (20 bytes:
// mode, N from 1 to 9); 3 a program named by a code, of which this camera
// knows 'tlap', the time-lapse (32 bytes: mode, 'tlap', count, delay in
// seconds, size choice). Stills take the size of 'imsz', time-lapse shots
// the size given.
ResultWord VirtualCamera::StartCapture(ByteReader& request, ReplyWriter&) {
    std::uint32_t mode = request.U32(12);
    if (!request.Ok()) {
        return ResultWord::kBadLength;
    }
    // While a time-lapse runs, a new capture is refused whatever its mode, even before the mode or
    // length is judged.
    if (TimeLapseRunning()) {
        return ResultWord::kWrongState;
    }
    const Feature* imageSize = FindFeature(FourCc("imsz"));
    // Without an 'imsz' feature, stills are taken with size choice 1.
    std::uint32_t stillSize = imageSize != nullptr ? imageSize->value.IntegerValue() : 1;
    // The 0 marks an unknown mode: mode 2 gives 0 and is refused as a bad parameter, while mode 1
    // gives 20 and goes on to the length check.
    std::size_t expected = mode == 0 ? 16 : (mode == 1 ? 20 : (mode == 3 ? 32 : 0));
    if (expected == 0) {
        return ResultWord::kBadParameter;
    }
    if (request.Size() != expected) {
        return ResultWord::kBadLength;
    }
    if (mode == 0) {
        return TakePicture(stillSize) ? ResultWord::kOk : ResultWord::kStoreFull;
    }
    return mode == 1 ? CaptureBurst(request, stillSize) : StartProgram(request);
}

// StartCapture has already checked that the request is 20 bytes long, so the count at offset 16 is
// present.
ResultWord VirtualCamera::CaptureBurst(ByteReader& request, std::uint32_t stillSize) {
    std::uint32_t burst = request.U32(16);
    if (burst == 0 || burst > kMaxBurst) {
        return ResultWord::kBadParameter;
    }
    // The first shot stands apart from the loop so that a store with no room for even one picture
    // reports kStoreFull. A burst of 3 takes this shot, then two more with shot at 1 and 2.
    if (!TakePicture(stillSize)) {
        return ResultWord::kStoreFull;
    }
    // A burst that fills the store ends early; the pictures taken stay.
    for (std::uint32_t shot = 1; shot < burst && TakePicture(stillSize); ++shot) {
    }
    return ResultWord::kOk;
}

ResultWord VirtualCamera::StartProgram(ByteReader& request) {
    std::uint32_t program = request.U32(16);
    std::uint32_t count = request.U32(20);
    std::uint32_t delay = request.U32(24);
    std::uint32_t size = request.U32(28);
    if (program != FourCc("tlap") || count == 0) {
        return ResultWord::kBadParameter;
    }
    // The time-lapse features describe what the camera accepts.
    const std::pair<std::uint32_t, std::uint32_t> checks[] = {
        {FourCc("tcnt"), count}, {FourCc("tldy"), delay}, {FourCc("tsiz"), size}};
    // Each field is judged by the feature of the same meaning; if the camera lacks that feature,
    // the field goes unchecked.
    for (const auto& [code, value] : checks) {
        const Feature* feature = FindFeature(code);
        if (feature != nullptr && !feature->Accepts(TaggedValue::Integer(code, value))) {
            return ResultWord::kBadParameter;
        }
    }
    // The first shot is taken before timeLapse_ is written, so a full store leaves no time-lapse
    // pending.
    if (!TakePicture(size)) {
        return ResultWord::kStoreFull;
    }
    // The first shot is already taken: a count of 5 leaves 4, and a count of 1 leaves none.
    timeLapse_.remaining = count - 1;
    timeLapse_.delaySeconds = delay;
    timeLapse_.sizeChoice = size;
    timeLapse_.nextShot = clock_.NowSeconds() + delay;
    AdvanceTimeLapse();  // a delay of 0 takes every shot at once
    return ResultWord::kOk;
}

ResultWord VirtualCamera::StopCapture(ByteReader& request, ReplyWriter&) {
    if (request.Size() != ReplyWriter::kHeaderSize) {
        return ResultWord::kBadLength;
    }
    // Returns kOk even when no time-lapse is running; pictures already taken are not touched.
    timeLapse_.remaining = 0;
    return ResultWord::kOk;
}

}  // namespace lumeno
