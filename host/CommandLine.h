// The command line as the commands declare it: subcommands, options, flags,
// their checks and help texts. CLI11 parses it and writes the help, but only
// CommandLine.cpp includes CLI11: the library is header-only and costs every
// file that includes it several seconds of compiling. The names follow
// CLI11's, so a command declares its options as it would with CLI11 itself.
#ifndef ULMORA_HOST_COMMANDLINE_H
#define ULMORA_HOST_COMMANDLINE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace Host {

// What an option's value must be. An OptionCheck returns an empty text for a
// value it takes and otherwise the reason, which the usage error quotes.
using OptionCheck = std::function<std::string(const std::string& value)>;

class OptionRule {
public:
    OptionRule(OptionCheck check);  // NOLINT: any check function is a rule
    // One of the given words; the help shows them beside the option.
    static OptionRule OneOf(std::vector<std::string> choices);
    // A number, 0 or more.
    static OptionRule NonNegativeNumber();

private:
    friend class CommandOption;
    enum class Kind { Check, OneOf, NonNegativeNumber };
    explicit OptionRule(Kind kind) : m_Kind(kind) {}
    Kind m_Kind = Kind::Check;
    OptionCheck m_Check;
    std::vector<std::string> m_Choices;
};

inline OptionRule OneOf(std::vector<std::string> choices)
{
    return OptionRule::OneOf(std::move(choices));
}

inline OptionRule NonNegativeNumber()
{
    return OptionRule::NonNegativeNumber();
}

// One option or positional argument of a command.
class CommandOption {
public:
    CommandOption* required();
    CommandOption* type_name(const std::string& name);  // the word the help shows for the value
    CommandOption* check(const OptionRule& rule);
    CommandOption* excludes(CommandOption* other);
    // How often the option was given.
    std::size_t count() const;

private:
    friend class CommandLine;
    explicit CommandOption(CLI::Option* option) : m_Option(option) {}
    CLI::Option* m_Option;
};

// The whole command line, or one (sub)command of it.
class CommandLine {
public:
    // The tool itself: its description and name as the help shows them.
    CommandLine(const std::string& description, const std::string& name);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    CommandLine* add_subcommand(const std::string& name, const std::string& description);
    // A name starting with '-' is an option ("-v,--verbose"), any other a
    // positional argument ("FILE").
    CommandOption* add_option(const std::string& name, std::string& value, const std::string& help);
    CommandOption* add_option(const std::string& name, double& value, const std::string& help);
    CommandOption* add_option(const std::string& name, int& value, const std::string& help);
    CommandOption* add_flag(const std::string& name, bool& value, const std::string& help);
    void footer(const std::string& text);
    // Called after parsing when this command was the one given.
    void callback(std::function<void()> chosen);
    void require_subcommand(int exactly);
    void require_subcommand(int minimum, int maximum);

    // For the tool as a whole.
    void fallthrough();  // its options are taken after a command's name too
    void set_help_flag(const std::string& name, const std::string& help);
    void set_help_all_flag(const std::string& name, const std::string& help);
    bool is_subcommand_name(const std::string& word) const;

    struct Parsed {
        enum class Outcome { Parsed, Help, UsageError };
        Outcome outcome = Outcome::Parsed;
        // The help to print, or the usage error in one line.
        std::string text;
    };
    // Parses the arguments after the program's name, in their order, and
    // runs the callback of the command given.
    Parsed parse(const std::vector<std::string>& args);

private:
    explicit CommandLine(CLI::App* app);
    CommandOption* Keep(CLI::Option* option);

    std::unique_ptr<CLI::App> m_Owned;  // the tool's; a subcommand's belongs to its parent
    CLI::App* m_App;
    std::vector<std::unique_ptr<CommandLine>> m_Subcommands;
    std::vector<std::unique_ptr<CommandOption>> m_Options;
};

} // namespace Host

#endif
