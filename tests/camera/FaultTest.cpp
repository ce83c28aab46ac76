/*
 * Checks the fault plan, which makes the camera misbehave on chosen calls. A rule is written as
 * text, with an optional command, call number and probability before the colon and the fault after
 * it, or is built in code. Some faults change the reply bytes, while others only fill in the
 * ReplyDelivery that tells a driver how to hand the reply over. The tests send commands in a fixed
 * order, because rules are matched by counting calls, and compare replies, delivery and file
 * counts.
 */
#include "CameraTestSupport.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

// Used before and after a command to see whether it took effect, since a served still capture adds
// one file.
std::size_t FileCount(TestCamera& test) {
    return test.camera.Store().FileCount();
}

// Rules are separated by semicolons, may have spaces around them, and may leave out the selector,
// as the bare "busy" does. An empty text is valid and adds nothing.
TEST(FaultText, ParsesEveryForm) {
    const char* valid[] = {
        "66:busy=4",
        "72#2:truncate=20",
        "seed=7:random=0.1",
        "seed=7;*~0.25:drop",
        "#3:failwrite; 3:neverready ;112:announce0;113:deliver0",
        "1:length=4096;5:result=999;busy",
        "*:random",
        "",
    };
    for (const char* text : valid) {
        FaultPlan plan;
        std::string error;
        EXPECT_TRUE(plan.AddText(text, &error)) << text << ": " << error;
    }
    // These cover unknown fault names, missing or unwanted arguments, numbers beyond 16 bits such
    // as 70000, call number 0 (calls count from 1), a probability above 1, and a probability given
    // twice.
    const char* invalid[] = {
        "66:bust=4", "66:truncate",     "66:drop=1",       "x:drop",      "70000:drop",
        "66#0:drop", "66#:drop",        "~2:drop",         "66:result=0", "66:busy=0",
        "seed=x",    "66:result=70000", "~0.5:random=0.5",
    };
    for (const char* text : invalid) {
        FaultPlan plan;
        std::string error;
        EXPECT_FALSE(plan.AddText(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // A text that fails to parse must leave no rule behind in the plan.
        EXPECT_TRUE(plan.Empty()) << text;
    }
}

TEST(Faults, BusyNTimesThenServed) {
    TestCamera test;
    ASSERT_TRUE(test.camera.SetFaults("48:busy=2", nullptr));
    EXPECT_EQ(test.Send(Request(48).U32(0)), HeaderOf(48, Word16(ResultWord::kBusy)));
    EXPECT_EQ(test.Send(Request(48).U32(0)), HeaderOf(48, Word16(ResultWord::kBusy)));
    // Read after the two refusals, so the one added file can only come from the third call.
    std::size_t before = FileCount(test);
    EXPECT_EQ(test.Send(Request(48).U32(0)), HeaderOf(48, kOk));
    EXPECT_EQ(FileCount(test), before + 1);
    // Calls answered with busy are counted too: two refused and one served make 3.
    EXPECT_EQ(test.camera.CallCount(48), 3u);
}

TEST(Faults, SetInCode) {
    TestCamera test;
    test.camera.Faults().Add(FaultPlan::Rule::OnCommand(66, FaultPlan::Kind::kBusy, 1));
    // Without a command, the rule matches the second call of any kind. The download is therefore
    // busy (12) first, gets result 5 second and is served third.
    test.camera.Faults().Add(FaultPlan::Rule::OnCall(std::nullopt, 2, FaultPlan::Kind::kResult, 5));
    Request download = Request(66).Name(1, "MISC/", "README.TXT").U32(0).U32(0).U32(0).U32(0);
    EXPECT_EQ(ResultOf(test.Send(download)), 12u);
    EXPECT_EQ(ResultOf(test.Send(download)), 5u);
    EXPECT_EQ(ResultOf(test.Send(download)), kOk);
}

TEST(Faults, BusyFromANamedCall) {
    TestCamera test;
    test.camera.SetFaults("3#2:busy=2", nullptr);
    std::vector<std::uint16_t> results;
    for (int i = 0; i < 4; ++i) {
        results.push_back(ResultOf(test.Send(Request(3))));
    }
    // The rule starts at call 2 and lasts for two calls, so calls 2 and 3 are busy and calls 1 and
    // 4 are served.
    EXPECT_EQ(results, (std::vector<std::uint16_t>{0, 12, 12, 0}));
}

// One fault with its expected outcome. Faults that strike before the command is carried out leave
// the store alone; those that strike the reply come after the picture is taken.
struct DeliveryCase {
    const char* faults;
    bool acts;  // whether the command took effect
    ReplyDelivery delivery;
};

TEST(Faults, DeliveryFaultsDescribeTheDriversPart) {
    // Each value differs from the default in one field, so comparing the whole struct also shows
    // that no other delivery fault was set.
    ReplyDelivery failWrite, neverReady, drop, announceZero, deliverNothing, truncate;
    failWrite.failWrite = true;
    neverReady.neverReady = true;
    drop.dropReply = true;
    announceZero.announceZero = true;
    deliverNothing.deliverNothing = true;
    truncate.truncateTo = 5;
    const DeliveryCase cases[] = {
        {"48:failwrite", false, failWrite},
        {"48:neverready", false, neverReady},
        {"48:drop", true, drop},
        {"48:announce0", true, announceZero},
        {"48:deliver0", true, deliverNothing},
        {"48:truncate=5", true, truncate},
    };
    for (const auto& c : cases) {
        TestCamera test;
        ASSERT_TRUE(test.camera.SetFaults(c.faults, nullptr));
        std::size_t before = FileCount(test);
        CameraReply reply = test.camera.Handle(Request(48).U32(0).Build());
        EXPECT_EQ(reply.delivery, c.delivery) << c.faults;
        EXPECT_EQ(FileCount(test), before + (c.acts ? 1 : 0)) << c.faults;
    }
}

TEST(Faults, WhatADriverDelivers) {
    TestCamera test;
    // One rule for each of five calls in turn. The undisturbed reply to command 3 is 24 bytes
    // long.
    test.camera.SetFaults("3#1:announce0;3#2:deliver0;3#3:truncate=5;3#4:drop;3#5:truncate=100",
                          nullptr);
    CameraReply announced = test.camera.Handle(Request(3).Build());
    EXPECT_TRUE(announced.BecomesReady());
    EXPECT_EQ(announced.AnnouncedSize(), 0u);
    EXPECT_EQ(announced.Delivered().size(), 24u);
    CameraReply empty = test.camera.Handle(Request(3).Build());
    EXPECT_EQ(empty.AnnouncedSize(), 24u);
    EXPECT_TRUE(empty.Delivered().empty());
    CameraReply cut = test.camera.Handle(Request(3).Build());
    EXPECT_EQ(cut.AnnouncedSize(), 5u);
    // Truncation cuts the bytes but leaves the length word as it was, still 20 although only 5
    // bytes arrive.
    EXPECT_EQ(Bytes(cut.Delivered().begin(), cut.Delivered().end()), (Bytes{0, 0, 0, 20, 1}));
    CameraReply dropped = test.camera.Handle(Request(3).Build());
    EXPECT_FALSE(dropped.BecomesReady());
    EXPECT_TRUE(dropped.Delivered().empty());
    // A truncation limit of 100 is longer than the reply, so all 24 bytes arrive.
    EXPECT_EQ(test.camera.Handle(Request(3).Build()).Delivered().size(), 24u);
}

TEST(Faults, ContentFaults) {
    TestCamera test;
    test.camera.SetFaults("112#1:length=4096;112#2:result=7", nullptr);
    Bytes corrupted = test.Send(Request(112));
    // Only the length word is changed; the reply keeps its real size of 20 bytes.
    EXPECT_EQ(Word(corrupted, 0), 4096u);
    EXPECT_EQ(corrupted.size(), 20u);
    // A forced result drops the data, leaving a bare 12-byte header.
    EXPECT_EQ(test.Send(Request(112)), HeaderOf(112, 7));
    EXPECT_EQ(ResultOf(test.Send(Request(112))), kOk);
    // A refused command has no effect and queues no report.
    test.camera.SetFaults("48:result=3", nullptr);
    std::size_t before = FileCount(test);
    EXPECT_EQ(test.Send(Request(48).U32(0)), HeaderOf(48, 3));
    EXPECT_EQ(FileCount(test), before);
}

TEST(Faults, OverallCallNumberAndAnyCommand) {
    TestCamera test;
    test.camera.SetFaults("#3:result=9", nullptr);
    EXPECT_EQ(ResultOf(test.Send(Request(3))), kOk);
    EXPECT_EQ(ResultOf(test.Send(Request(112))), kOk);
    // The rule names no command, so calls of different commands are counted together and command
    // 25 is the third.
    EXPECT_EQ(ResultOf(test.Send(Request(25))), 9u);
    EXPECT_EQ(ResultOf(test.Send(Request(3))), kOk);
}

TEST(Faults, RandomFaultsRepeatWithTheirSeed) {
    auto run = [](const char* spec) {
        TestCamera test;
        EXPECT_TRUE(test.camera.SetFaults(spec, nullptr));
        std::vector<std::pair<Bytes, bool>> outcomes;
        for (int i = 0; i < 200; ++i) {
            CameraReply reply = test.camera.Handle(Request(3).Build());
            outcomes.push_back({reply.bytes, reply.delivery.IsNormal()});
        }
        return outcomes;
    };
    auto first = run("seed=7:random=0.3");
    // The two spellings mean the same: a probability given as the argument of random equals one
    // given in the selector.
    EXPECT_EQ(first, run("seed=7;*~0.3:random"));
    EXPECT_NE(first, run("seed=8:random=0.3"));
    // A call counts as disturbed if its delivery, result word or length word is off. An untouched
    // reply to command 3 has length 20, its 24 bytes less the length word.
    auto faulty = std::count_if(first.begin(), first.end(), [](const auto& o) {
        return !o.second || ResultOf(o.first) != kOk || Word(o.first, 0) != 20;
    });
    // About 60 of 200 calls are expected at 0.3, and the limits leave wide room around that.
    EXPECT_GT(faulty, 30);
    EXPECT_LT(faulty, 90);
    // A probability of 0 is accepted as a rule but never strikes.
    for (const auto& [bytes, normal] : run("*~0:drop")) {
        EXPECT_TRUE(normal);
    }
}

}  // namespace
}  // namespace lumeno::testing
