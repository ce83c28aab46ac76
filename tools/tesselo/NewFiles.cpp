#include "NewFiles.h"

#include <algorithm>
#include <cstring>

#include "Members.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

// In memory for an embedded camera, which lives only as long as the session; on disk for the
// device, whose camera outlives every run.
LONG OpenJournal(Context& context, NewFileJournal** journal, std::string* error) {
    std::unique_ptr<NewFileJournal>& slot = context.session.Journal();
    if (!slot) {
        if (!context.sessionOptions.device) {
            slot = std::make_unique<NewFileJournal>();
        } else {
            CameraSpecification specification{};
            LONG status =
                context.Ctrl().CallStatus(dispid::kGetSpecification, {AddressArg(&specification)});
            if (status != kOk) {
                return status;
            }
            std::string identification =
                FieldText(specification.vendor, sizeof specification.vendor) + " " +
                FieldText(specification.product, sizeof specification.product);
            slot = std::make_unique<NewFileJournal>(NewFileJournal::FileFor(
                identification, specification.serialNumber, tesselo::platform::DaemonSocketPath()));
        }
    }
    *journal = slot.get();
    slot->Load(error);
    return kOk;
}

// GetFileTag of one tag, or of all of them.
constexpr std::uint32_t kAllTags = 0xFFFFFFFF;

LONG ReadTags(Control& control, const HostFileRef& host, std::uint32_t code,
              std::vector<FeatureValueText>* tags) {
    LONG_PTR address = 0;
    LONG status = control.CallStatus(
        dispid::kGetFileTag,
        {AddressArg(&host), LongArg(static_cast<LONG>(code)), AddressArg(&address)});
    TaskBlock block(address);
    if (status == kOk) {
        if (code != kAllTags) {
            std::optional<FeatureValueText> value = ReadFeatureValue(block.Bytes());
            *tags = value ? std::vector{*value} : std::vector<FeatureValueText>{};
        } else {
            *tags = ReadTagList(block.Bytes());
        }
    }
    return status;
}

// The number a tag of `tags` holds, if it is there as a number.
std::optional<std::uint32_t> NumberOf(const std::vector<FeatureValueText>& tags,
                                      std::uint32_t code) {
    for (const FeatureValueText& tag : tags) {
        if (tag.code == code && tag.kind != kKindText && tag.kind != kKindBytes &&
            tag.value.size() == 4) {
            std::uint32_t number = 0;
            std::memcpy(&number, tag.value.data(), 4);
            return number;
        }
    }
    return std::nullopt;
}

}  // namespace

LONG ReadFileDate(Control& control, const std::string& ref, CameraDateTime* date) {
    HostFileRef host = MakeFileRef(ref);
    std::vector<FeatureValueText> all;
    if (LONG status = ReadTags(control, host, kAllTags, &all); status != kOk) {
        return status;
    }
    // A camera that leaves either out of its list is asked for it alone.
    std::uint32_t values[2] = {};
    const std::uint32_t codes[2] = {kTagDate, kTagTime};
    for (int i = 0; i < 2; ++i) {
        std::optional<std::uint32_t> value = NumberOf(all, codes[i]);
        std::vector<FeatureValueText> one;
        if (!value) {
            if (LONG status = ReadTags(control, host, codes[i], &one); status != kOk) {
                return status;
            }
            value = NumberOf(one, codes[i]);
        }
        values[i] = value.value_or(0);
    }
    *date = CameraDateOfTags(values[0], values[1]);
    return kOk;
}

LONG DescribeFile(Control& control, const std::string& ref, NewFileEntry* file,
                  HostFileInfo* info) {
    HostFileRef host = MakeFileRef(ref);
    *info = HostFileInfo{};
    LONG status = control.CallStatus(dispid::kGetFileInfo, {AddressArg(&host), AddressArg(info)});
    if (status == kOk) {
        *file = NewFileEntry{ref, info->size, DateTimeText(info->created)};
    }
    return status;
}

LONG ListNewFiles(Context& context, std::vector<NewFileEntry>* files, std::string* journalError) {
    NewFileJournal* journal = nullptr;
    if (LONG status = OpenJournal(context, &journal, journalError); status != kOk) {
        return status;
    }
    if (!journalError->empty()) {
        return kOk;
    }
    std::vector<std::string> marked;
    if (LONG status = ListRefs(context.Ctrl(), dispid::kGetNewFileList, nullptr, &marked);
        status != kOk) {
        return status;
    }
    std::vector<NewFileEntry> fresh;
    HostFileInfo info{};
    LONG described = kOk;
    for (const std::string& ref : marked) {
        NewFileEntry file;
        if (LONG status = DescribeFile(context.Ctrl(), ref, &file, &info); status == kOk) {
            fresh.push_back(file);
        } else if (!CameraResultOf(status)) {
            described = status;  // the link: no use asking about the others
            break;
        }  // else gone since the listing: new no longer
    }
    // Recorded before anything else can fail: the camera has forgotten these marks already.
    if (!journal->Add(fresh, journalError) || described != kOk) {
        return described;
    }
    // What the camera holds now of the journal's files, as the camera describes it; a file
    // that is gone, or replaced by another of its name, is new no longer.
    std::vector<std::string> all;
    if (LONG status = ListRefs(context.Ctrl(), dispid::kGetFileList, nullptr, &all);
        status != kOk) {
        return status;
    }
    std::vector<NewFileEntry> present;
    for (const NewFileEntry& entry : journal->Entries()) {
        NewFileEntry now;
        if (std::find(all.begin(), all.end(), entry.name) != all.end() &&
            DescribeFile(context.Ctrl(), entry.name, &now, &info) == kOk) {
            present.push_back(now);
        }
    }
    if (!journal->KeepOnly(present, journalError)) {
        return kOk;
    }
    *files = journal->Entries();
    return kOk;
}

bool AbsorbNewMarks(Context& context, std::string* journalError) {
    std::vector<NewFileEntry> files;
    ListNewFiles(context, &files, journalError);
    return journalError->empty();
}

bool RecordDownloaded(Context& context, const std::vector<NewFileEntry>& files,
                      std::string* journalError) {
    NewFileJournal* journal = nullptr;
    if (LONG status = OpenJournal(context, &journal, journalError); status != kOk) {
        *journalError =
            "cannot identify the camera for the new-files journal: " + DescribeStatus(status);
        return false;
    }
    return journalError->empty() && journal->Downloaded(files, journalError);
}

}  // namespace tesselo::cli
