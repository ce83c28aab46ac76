/*
 * Reads command lines from standard input until it ends or a line starts with exit or quit, and
 * runs them through RunCommandLine. They share one Context, so a session that one command starts
 * serves the later ones. A failed command doesn't stop the loop; the first non-zero status is kept
 * and returned.
 */
#include <unistd.h>

#include <iostream>

#include "Cli.h"
#include "Interrupt.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

// Words separated by blanks; "..." and '...' keep blanks.
std::optional<std::vector<std::string>> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        // Inside quotes blanks, # and the other quote character are plain text. A quote doesn't
        // end the word, so a"b c"d gives the one word ab cd.
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word.push_back(c);
            }
        } else if (c == '#' && !inWord) {
            break;  // a comment runs to the end of the line
        } else if (c == '"' || c == '\'') {
            quote = c;
            // Set at the quote itself, so that "" gives an empty word instead of nothing.
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    // A quote left open gives no value, which the caller can tell from the empty list of a blank
    // or comment line.
    if (quote != 0) {
        return std::nullopt;
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

int RunShell(Context& context) {
    bool interactive = isatty(STDIN_FILENO);
    bool baseJson = context.json;
    bool baseQuiet = context.quiet;
    int first = kExitOk;  // the shell ends with its first failure's status
    std::string line;
    while (true) {
        if (interactive) {
            std::cout << "tesselo> " << std::flush;
        }
        if (!std::getline(std::cin, line)) {
            break;
        }
        auto words = SplitWords(line);
        if (!words) {
            std::cerr << "tesselo: unbalanced quote\n";
            first = first == kExitOk ? kExitUsage : first;
            continue;
        }
        if (words->empty()) {
            continue;
        }
        if (words->front() == "exit" || words->front() == "quit") {
            break;
        }
        if (words->front() == "help") {
            // "help" lists the commands, "help get" tells one command's options.
            words->erase(words->begin());
            words->push_back("--help");
        }
        ClearInterrupt();
        // Puts back the values the shell was started with, so that a flag changed by one line
        // doesn't carry over to the next.
        context.json = baseJson;
        context.quiet = baseQuiet;
        int exit = RunCommandLine(context, *words, true);
        first = first == kExitOk ? exit : first;
        std::cout << std::flush;
    }
    return first;
}

}  // namespace tesselo::cli
