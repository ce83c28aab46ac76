/*
 * Turns a short text into rules for injected faults and decides, call by call, which fault
 * applies. AddText splits the text at semicolons; ParseRule splits each item at its colon into a
 * trigger (which calls) and a fault (what happens), and the helpers fill in one Rule. Decide then
 * tries the stored rules in the order they were added, and the first that fits wins. Chances and
 * random faults draw from one shared generator, so the same seed, rules and sequence of calls give
 * the same faults.
 */
#include "camera/FaultPlan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace lumeno {

namespace {

std::string_view Trim(std::string_view text) {
    // isspace is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts plain decimal digits only. A sign, a space, "0x10" or a value beyond 32 bits such as
// 4294967296 gives nullopt, because from_chars must succeed and use up the whole text.
std::optional<std::uint32_t> Number(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> Probability(std::string_view text) {
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // strtod also reads "nan", for which both comparisons are false; the negated range test
    // refuses it, where value < 0 || value > 1 would let it through.
    if (copy.empty() || end != copy.c_str() + copy.size() || !(value >= 0.0 && value <= 1.0)) {
        return std::nullopt;
    }
    return value;
}

struct Names {
    std::string_view name;
    FaultPlan::Kind kind;
    bool takesArgument;
};

// takesArgument is the general rule, but ParseFault handles two kinds before looking at it:
// random, and busy without a number.
constexpr Names kFaultNames[] = {
    {"busy", FaultPlan::Kind::kBusy, true},
    {"drop", FaultPlan::Kind::kDropReply, false},
    {"failwrite", FaultPlan::Kind::kFailWrite, false},
    {"neverready", FaultPlan::Kind::kNeverReady, false},
    {"announce0", FaultPlan::Kind::kAnnounceZero, false},
    {"deliver0", FaultPlan::Kind::kDeliverNothing, false},
    {"truncate", FaultPlan::Kind::kTruncate, true},
    {"length", FaultPlan::Kind::kCorruptLength, true},
    {"result", FaultPlan::Kind::kResult, true},
    {"random", FaultPlan::Kind::kRandom, true},
};

// The command and call of a trigger: *, COMMAND, COMMAND#CALL or #CALL.
bool ParseCommandAndCall(std::string_view trigger, FaultPlan::Rule* rule, std::string* why) {
    // Leaving command and call unset makes the rule fit every call.
    if (trigger.empty() || trigger == "*") {
        return true;
    }
    auto hash = trigger.find('#');
    if (hash != std::string_view::npos) {
        rule->call = Number(trigger.substr(hash + 1));
        if (!rule->call || *rule->call == 0) {
            *why = "# takes a call number from 1";
            return false;
        }
    }
    // Without a # the whole trigger is the command. "4099#2" means the second call of command
    // 4099, while "#2" leaves the command unset and means the second call of all. "*#2" is
    // refused, since * stands only alone.
    std::string_view command = trigger.substr(0, hash);
    if (!command.empty()) {
        auto number = Number(command);
        if (!number || *number > 0xFFFF) {
            *why = "a trigger is *, COMMAND, COMMAND#CALL or #CALL";
            return false;
        }
        rule->command = static_cast<std::uint16_t>(*number);
    }
    return true;
}

// The part before the colon: an optional seed=N, then the command and call, then ~P.
bool ParseTrigger(std::string_view trigger, FaultPlan::Rule* rule,
                  std::optional<std::uint32_t>* seed, std::string* why) {
    if (trigger.starts_with("seed=")) {
        auto value = Number(trigger.substr(5));
        if (!value) {
            *why = "seed takes a number";
            return false;
        }
        *seed = value;
        // The seed takes up the whole trigger, so "seed=7:drop" sets the seed and adds a drop rule
        // for every call.
        trigger = {};
    }
    // The chance is cut off first, so that "4099#2~0.25" leaves "4099#2" for ParseCommandAndCall.
    if (auto tilde = trigger.find('~'); tilde != std::string_view::npos) {
        rule->probability = Probability(trigger.substr(tilde + 1));
        if (!rule->probability) {
            *why = "~ takes a probability from 0 to 1";
            return false;
        }
        trigger = trigger.substr(0, tilde);
    }
    return ParseCommandAndCall(trigger, rule, why);
}

// random and random=P: the probability once, here or in the trigger.
bool ParseRandom(std::optional<std::string_view> argument, FaultPlan::Rule* rule,
                 std::string* why) {
    if (!argument) {
        return true;
    }
    auto chance = Probability(*argument);
    // ParseTrigger has already stored any ~P, so "~0.1:random=0.2" is refused here instead of one
    // chance silently replacing the other.
    if (!chance || rule->probability) {
        *why = "random=P takes one probability from 0 to 1";
        return false;
    }
    rule->probability = chance;
    return true;
}

// A fault's =N: result 1 to 65535, busy from 1, any number for the others.
bool ParseArgument(const Names& entry, std::string_view argument, FaultPlan::Rule* rule,
                   std::string* why) {
    auto value = Number(argument);
    bool resultOutOfRange =
        entry.kind == FaultPlan::Kind::kResult && value && (*value == 0 || *value > 0xFFFF);
    bool busyNone = entry.kind == FaultPlan::Kind::kBusy && value && *value == 0;
    if (!value || resultOutOfRange || busyNone) {
        *why = std::string(entry.name) + " takes a number (result 1 to 65535, busy from 1)";
        return false;
    }
    rule->argument = *value;
    return true;
}

// The part after the colon: a fault's name and its argument.
bool ParseFault(std::string_view fault, FaultPlan::Rule* rule, std::string* why) {
    std::string_view name = fault.substr(0, fault.find('='));
    std::optional<std::string_view> argument;
    if (auto equals = fault.find('='); equals != std::string_view::npos) {
        argument = fault.substr(equals + 1);
    }
    const auto* entry = std::find_if(std::begin(kFaultNames), std::end(kFaultNames),
                                     [&](const Names& names) { return names.name == name; });
    if (entry == std::end(kFaultNames)) {
        *why = "unknown fault '" + std::string(name) + "'";
        return false;
    }
    rule->kind = entry->kind;
    if (entry->kind == FaultPlan::Kind::kRandom) {
        return ParseRandom(argument, rule, why);
    }
    // "busy" alone means "busy=1".
    if (entry->kind == FaultPlan::Kind::kBusy && !argument) {
        rule->argument = 1;
        return true;
    }
    if (entry->takesArgument != argument.has_value()) {
        *why = std::string(name) + (entry->takesArgument ? " needs =N" : " takes no argument");
        return false;
    }
    return !argument || ParseArgument(*entry, *argument, rule, why);
}

// One rule of the text; seed receives a seed named in it.
bool ParseRule(std::string_view text, FaultPlan::Rule* rule, std::optional<std::uint32_t>* seed,
               std::string* why) {
    std::string_view trigger;
    std::string_view fault = text;
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        trigger = Trim(text.substr(0, colon));
        fault = Trim(text.substr(colon + 1));
    }
    // The trigger must be parsed first: ParseRandom checks whether it has already set a
    // probability. An item without a colon has an empty trigger and applies to every call.
    return ParseTrigger(trigger, rule, seed, why) && ParseFault(fault, rule, why);
}

}  // namespace

// The 0 is the rule's count of faults fired so far. Order of adding matters, since Decide stops at
// the first rule that fits.
void FaultPlan::Add(const Rule& rule) {
    rules_.push_back({rule, 0});
}

void FaultPlan::SetSeed(std::uint32_t seed) {
    generator_.seed(seed);
}

// The generator keeps its state, so a cleared plan does not restart the random sequence; SetSeed
// does that.
void FaultPlan::Clear() {
    rules_.clear();
}

// Takes all of the text or none: rules and seed are held back until every item has parsed, so a
// failure leaves the plan as it was. New rules join the existing ones, and when several seeds are
// named the last one counts. error may be null.
bool FaultPlan::AddText(std::string_view text, std::string* error) {
    std::vector<Rule> parsed;
    std::optional<std::uint32_t> seed;
    while (!Trim(text).empty()) {
        auto semicolon = text.find(';');
        std::string_view item = Trim(text.substr(0, semicolon));
        text =
            semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
        if (item.empty()) {
            continue;
        }
        if (item.starts_with("seed=") && item.find(':') == std::string_view::npos) {
            seed = Number(item.substr(5));
            if (!seed) {
                if (error != nullptr) {
                    *error = "'" + std::string(item) + "': seed takes a number";
                }
                return false;
            }
            continue;
        }
        Rule rule;
        std::string why;
        if (!ParseRule(item, &rule, &seed, &why)) {
            if (error != nullptr) {
                *error = "'" + std::string(item) + "': " + why;
            }
            return false;
        }
        parsed.push_back(rule);
    }
    if (seed) {
        SetSeed(*seed);
    }
    for (const auto& rule : parsed) {
        Add(rule);
    }
    return true;
}

// A draw runs from 0 to 4294967295, so the quotient stays below 1: probability 1 always holds and
// 0 never does. For 0.25, draws below 1073741824 succeed.
bool FaultPlan::Chance(double probability) {
    // mt19937's output is fixed by the standard; the distributions are not,
    // so the draw is made by hand to give the same faults on every library.
    return static_cast<double>(generator_()) / 4294967296.0 < probability;
}

FaultPlan::Fault FaultPlan::ResolveRandom() {
    // kRandom is left out, so the result is always a concrete fault. The order of this table is
    // part of what a seed means: moving or adding a kind changes the faults that existing seeds
    // produce.
    static constexpr Kind kKinds[] = {
        Kind::kBusy,       Kind::kDropReply,     Kind::kFailWrite,
        Kind::kNeverReady, Kind::kAnnounceZero,  Kind::kDeliverNothing,
        Kind::kTruncate,   Kind::kCorruptLength, Kind::kResult};
    Kind kind = kKinds[generator_() % std::size(kKinds)];
    std::uint32_t argument = 0;
    switch (kind) {
        case Kind::kBusy:
            argument = 1;
            break;
        case Kind::kTruncate:
            argument = generator_() % 12;  // shorter than any header: the worst cut
            break;
        case Kind::kCorruptLength:
            argument = generator_();
            break;
        case Kind::kResult:
            argument = 1 + generator_() % 999;
            if (argument == 12) {
                argument = 13;  // 12 is busy, which has its own kind
            }
            break;
        default:
            break;
    }
    return {kind, argument};
}

std::optional<FaultPlan::Fault> FaultPlan::Decide(std::uint16_t command, std::uint32_t commandCall,
                                                  std::uint32_t overallCall) {
    for (auto& active : rules_) {
        const Rule& rule = active.rule;
        if (rule.command && *rule.command != command) {
            continue;
        }
        // A rule that names a command counts that command's calls only; the others count all
        // calls.
        std::uint32_t call = rule.command ? commandCall : overallCall;
        if (rule.kind == Kind::kBusy) {
            // busy=N covers N consecutive calls: from the named call, or the
            // next N calls when no call is named.
            // With a chance and no call, every call is busy with that chance.
            bool spent = rule.call ? (call < *rule.call || call - *rule.call >= rule.argument)
                                   : (!rule.probability && active.fired >= rule.argument);
            // "#5:busy=3" covers calls 5, 6 and 7; at call 8, 8 - 5 reaches 3 and the rule is
            // spent. Testing call < *rule.call first keeps the unsigned subtraction from wrapping.
            if (spent) {
                continue;
            }
        } else if (rule.call && call != *rule.call) {
            continue;
        }
        // The draw comes last, so calls the rule does not fit use up no random numbers. A failed
        // draw passes the call on to later rules.
        if (rule.probability && !Chance(*rule.probability)) {
            continue;
        }
        // Only faults that fire are counted. With "busy=2; drop", the first two calls are busy and
        // later ones fall through to drop.
        ++active.fired;
        if (rule.kind == Kind::kRandom) {
            return ResolveRandom();
        }
        return Fault{rule.kind, rule.argument};
    }
    return std::nullopt;
}

}  // namespace lumeno
