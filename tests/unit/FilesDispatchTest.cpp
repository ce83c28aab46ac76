/*
 * Compares two ways of calling each member in its table: directly, and by DISPID through
 * IDispatch::Invoke. A case pairs the DISPID with scripted replies, a direct call and the same
 * arguments as VARIANTs. It runs twice, with its replies pushed afresh, and the two outcomes must
 * agree in status, written bytes and count. Both runs share the count and address variables, so
 * these are reset before each run and a block handed back is released before the next.
 */
#include "Dispatch.h"
#include "FilesTestSupport.h"

using namespace tesselo::testing;

namespace {

class FilesDispatchTest : public FilesFixture {};

// Each member called through IDispatch::Invoke sends the same bytes and gives the same
// status and outputs as the direct call.
TEST_F(FilesDispatchTest, EveryMemberAnswersThroughTheDispatchTable) {
    HostFileRef file = Ref("1:DIR/A.JPG");
    HostFileRef folder = Ref("1:DIR/");
    HostFileRef members[1] = {Ref("1:DIR/B.JPG")};
    Bytes record = Words({0}) + Bytes(8);
    // Sets one byte, which on a little-endian machine makes the second LONG of the record 1.
    std::memset(record.data() + 4, 1, 1);
    // GHND gives a movable block, so this is a handle and not a pointer to the bytes. Both ways of
    // calling pass the handle itself.
    HGLOBAL hostBlock = GlobalAlloc(GHND, 10);
    LONG count = 0;
    LONG_PTR address = 0;
    LONG info[41] = {};

    // GetFileInfo is given seven of these, one integer tag each, and then a command 64 reply.
    auto tag = [](std::uint32_t value) { return Reply(72, 0, Words({0, 0x696D7764, 1, value})); };
    struct Case {
        DISPID dispid;
        std::vector<ScriptedReply> replies;
        std::function<SCODE()> direct;
        std::vector<VARIANT> args;
        // The call leaves a block in `address` that has to be released with CoTaskMemFree after
        // each run.
        bool freesTaskBlock;
        // The call leaves a global block instead, and its content is checked as it is taken.
        bool freesGlobalBlock;
    } cases[] = {
        {25,
         {Reply(74, 0, List(1, Text("X", 16) + Bytes(32)))},
         [&] { return control.GetFileList(Arg(folder), &count, &address); },
         {AddressArg(&folder), AddressArg(&count), AddressArg(&address)},
         true,
         false},
        {26,
         {tag(1), tag(2), tag(3), tag(1), tag(0x10199), tag(0x10203), tag(0), Reply(64, 0)},
         [&] { return control.GetFileInfo(Arg(file), info); },
         {AddressArg(&file), AddressArg(info)},
         false,
         false},
        {27,
         {Reply(82, 0)},
         [&] { return control.EraseFile(Arg(folder)); },
         {AddressArg(&folder)},
         false,
         false},
        {28,
         {Reply(66, 0, Bytes(12) + Words({3, 0, 0, 0}) + Bytes{1, 2, 3})},
         [&] { return control.GetData(0x7274686D, Arg(file), 5, &address, &count); },
         {LongArg(0x7274686D), AddressArg(&file), LongArg(5), AddressArg(&address),
          AddressArg(&count)},
         false,
         true},
        {29,
         {Reply(71, 0)},
         [&] {
             return control.SetData(0x66696C65, Arg(file), 0, static_cast<LONG*>(hostBlock), 10);
         },
         {LongArg(0x66696C65), AddressArg(&file), LongArg(0), AddressArg(hostBlock), LongArg(10)},
         false,
         false},
        {30,
         {Reply(65, 0, List(1, FileEntry(0, "", "N.JPG")))},
         [&] { return control.GetNewFileList(&count, &address); },
         {AddressArg(&count), AddressArg(&address)},
         true,
         false},
        {33,
         {Reply(69, 0)},
         [&] { return control.CreateDirectory(Arg(folder)); },
         {AddressArg(&folder)},
         false,
         false},
        {34,
         {Reply(70, 3)},
         [&] { return control.CreateGroup(Arg(file), 1, Arg(members[0])); },
         {AddressArg(&file), LongArg(1), AddressArg(members)},
         false,
         false},
        {35,
         {tag(9)},
         [&] { return control.GetFileTag(Arg(file), 0x696D7764, &address); },
         {AddressArg(&file), LongArg(0x696D7764), AddressArg(&address)},
         true,
         false},
        {36,
         {Reply(73, 0)},
         [&] { return control.SetFileTag(Arg(file), 1, reinterpret_cast<LONG*>(record.data())); },
         {AddressArg(&file), LongArg(1), AddressArg(record.data())},
         false,
         false},
    };
    Connect();
    for (auto& c : cases) {
        SCOPED_TRACE(c.dispid);
        // The address is not part of the comparison, as each run gets a block of its own and the
        // two values need not match.
        struct Outcome {
            SCODE status;
            std::vector<Bytes> writes;
            LONG count;
        } outcomes[2];
        // Run 0 calls the member directly, run 1 goes through Invoke.
        for (int via = 0; via < 2; ++via) {
            Device().ClearEvents();
            for (auto& reply : c.replies) {
                Device().Push(reply);
            }
            count = 0;
            address = 0;
            SCODE status = 0;
            if (via == 0) {
                status = c.direct();
            } else {
                VARIANT result;
                // Invoke itself reports S_OK even when the member fails, as with camera result 3
                // for DISPID 34. The member's status comes back as a VT_ERROR in the result.
                ASSERT_EQ(S_OK, InvokeMethod(&control, c.dispid, c.args, &result));
                ASSERT_EQ(VT_ERROR, result.vt);
                status = result.scode;
            }
            outcomes[via] = {status, Writes(), count};
            if (c.freesTaskBlock) {
                ASSERT_NE(0, address);
                CoTaskMemFree(reinterpret_cast<void*>(address));
            }
            if (c.freesGlobalBlock) {
                EXPECT_EQ((Bytes{1, 2, 3}), TakeBlock(address));
            }
        }
        EXPECT_EQ(outcomes[0].status, outcomes[1].status);
        EXPECT_EQ(outcomes[0].writes, outcomes[1].writes);
        EXPECT_EQ(outcomes[0].count, outcomes[1].count);
        // Guards against two calls that agree only because both were refused before sending.
        EXPECT_FALSE(outcomes[0].writes.empty());
    }
    GlobalFree(hostBlock);
    ExpectNoLeaks();
}

}  // namespace
