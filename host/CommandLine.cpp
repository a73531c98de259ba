// The one file of the host that includes CLI11 (see CommandLine.h).
#include "CommandLine.h"

#include <algorithm>
#include <utility>

#include <CLI/CLI.hpp>

namespace Host {

OptionRule::OptionRule(OptionCheck check) : m_Check(std::move(check)) {}

OptionRule OptionRule::OneOf(std::vector<std::string> choices)
{
    OptionRule rule(Kind::OneOf);
    rule.m_Choices = std::move(choices);
    return rule;
}

OptionRule OptionRule::NonNegativeNumber()
{
    return OptionRule(Kind::NonNegativeNumber);
}

CommandOption* CommandOption::required()
{
    m_Option->required();
    return this;
}

CommandOption* CommandOption::type_name(const std::string& name)
{
    m_Option->type_name(name);
    return this;
}

CommandOption* CommandOption::check(const OptionRule& rule)
{
    switch (rule.m_Kind) {
    case OptionRule::Kind::OneOf:
        m_Option->check(CLI::IsMember(rule.m_Choices));
        break;
    case OptionRule::Kind::NonNegativeNumber:
        m_Option->check(CLI::NonNegativeNumber);
        break;
    case OptionRule::Kind::Check: {
        const OptionCheck check = rule.m_Check;
        // An empty description: the help shows nothing beside the value.
        m_Option->check(CLI::Validator([check](std::string& value) { return check(value); }, ""));
        break;
    }
    }
    return this;
}

CommandOption* CommandOption::excludes(CommandOption* other)
{
    m_Option->excludes(other->m_Option);
    return this;
}

std::size_t CommandOption::count() const
{
    return m_Option->count();
}

CommandLine::CommandLine(const std::string& description, const std::string& name)
    : m_Owned(new CLI::App(description, name)), m_App(m_Owned.get())
{
}

CommandLine::CommandLine(CLI::App* app) : m_App(app) {}

CommandLine::~CommandLine() = default;

CommandLine* CommandLine::add_subcommand(const std::string& name, const std::string& description)
{
    m_Subcommands.emplace_back(new CommandLine(m_App->add_subcommand(name, description)));
    return m_Subcommands.back().get();
}

CommandOption* CommandLine::Keep(CLI::Option* option)
{
    m_Options.emplace_back(new CommandOption(option));
    return m_Options.back().get();
}

CommandOption* CommandLine::add_option(const std::string& name, std::string& value, const std::string& help)
{
    return Keep(m_App->add_option(name, value, help));
}

CommandOption* CommandLine::add_option(const std::string& name, double& value, const std::string& help)
{
    return Keep(m_App->add_option(name, value, help));
}

CommandOption* CommandLine::add_option(const std::string& name, int& value, const std::string& help)
{
    return Keep(m_App->add_option(name, value, help));
}

CommandOption* CommandLine::add_flag(const std::string& name, bool& value, const std::string& help)
{
    return Keep(m_App->add_flag(name, value, help));
}

void CommandLine::footer(const std::string& text)
{
    m_App->footer(text);
}

void CommandLine::callback(std::function<void()> chosen)
{
    m_App->callback(std::move(chosen));
}

void CommandLine::require_subcommand(int exactly)
{
    m_App->require_subcommand(exactly);
}

void CommandLine::require_subcommand(int minimum, int maximum)
{
    m_App->require_subcommand(static_cast<std::size_t>(minimum), static_cast<std::size_t>(maximum));
}

void CommandLine::fallthrough()
{
    m_App->fallthrough();
}

void CommandLine::set_help_flag(const std::string& name, const std::string& help)
{
    m_App->set_help_flag(name, help);
}

void CommandLine::set_help_all_flag(const std::string& name, const std::string& help)
{
    m_App->set_help_all_flag(name, help);
}

bool CommandLine::is_subcommand_name(const std::string& word) const
{
    return std::any_of(m_Subcommands.begin(), m_Subcommands.end(),
                       [&word](const std::unique_ptr<CommandLine>& command) {
                           return command->m_App->check_name(word);
                       });
}

CommandLine::Parsed CommandLine::parse(const std::vector<std::string>& args)
{
    Parsed parsed;
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        m_App->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        parsed.outcome = Parsed::Outcome::Help;
        parsed.text = m_App->help();
    } catch (const CLI::CallForAllHelp&) {
        parsed.outcome = Parsed::Outcome::Help;
        parsed.text = m_App->help("", CLI::AppFormatMode::All);
    } catch (const CLI::ParseError& error) {
        parsed.outcome = Parsed::Outcome::UsageError;
        parsed.text = error.what();
    }
    return parsed;
}

} // namespace Host
