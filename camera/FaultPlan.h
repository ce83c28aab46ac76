#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

// Faults the camera injects, chosen per command as it arrives. Calls are
// counted from 1, per command number and overall, whatever their outcome.
// The text form is documented in camera/README.md, e.g.
//   66:busy=4;72#2:truncate=20;seed=7;*~0.1:random
class FaultPlan {
  public:
    enum class Kind {
        kBusy,            // answer result word 12 without acting
        kDropReply,       // act, lose the reply
        kFailWrite,       // the command never arrives
        kNeverReady,      // hang: no effect, no reply
        kAnnounceZero,    // act, announce a reply of size 0
        kDeliverNothing,  // act, deliver 0 bytes
        kTruncate,        // act, deliver only the first argument bytes
        kCorruptLength,   // act, with argument in the reply's length field
        kResult,          // refuse with result word argument, without acting
        kRandom,          // one of the above, chosen by the generator
    };

    struct Rule {
        std::optional<std::uint16_t> command;  // none: every command
        std::optional<std::uint32_t> call;     // the call number, of the command or overall
        std::optional<double> probability;     // fires only with this chance
        Kind kind = Kind::kBusy;
        std::uint32_t argument = 0;  // busy: how many calls; others as above

        static Rule OnCommand(std::uint16_t command, Kind kind, std::uint32_t argument = 0) {
            Rule rule;
            rule.command = command;
            rule.kind = kind;
            rule.argument = argument;
            return rule;
        }
        static Rule OnCall(std::optional<std::uint16_t> command, std::uint32_t call, Kind kind,
                           std::uint32_t argument = 0) {
            Rule rule;
            rule.command = command;
            rule.call = call;
            rule.kind = kind;
            rule.argument = argument;
            return rule;
        }
    };

    struct Fault {
        Kind kind = Kind::kBusy;
        std::uint32_t argument = 0;
        bool operator==(const Fault&) const = default;
    };

    void Add(const Rule& rule);
    void SetSeed(std::uint32_t seed);
    void Clear();
    bool Empty() const { return rules_.empty(); }
    std::size_t RuleCount() const { return rules_.size(); }

    // Adds the rules of a text (and its seed); on an error nothing is added
    // and error names the rule.
    bool AddText(std::string_view text, std::string* error);

    // The fault for this arrival, if a rule fires: the first rule that matches
    // wins. A random kind is resolved here, so the result is never kRandom.
    std::optional<Fault> Decide(std::uint16_t command, std::uint32_t commandCall,
                                std::uint32_t overallCall);

  private:
    struct ActiveRule {
        Rule rule;
        std::uint32_t fired = 0;
    };

    bool Chance(double probability);
    Fault ResolveRandom();

    std::vector<ActiveRule> rules_;
    std::mt19937 generator_{1};
};

}  // namespace lumeno
