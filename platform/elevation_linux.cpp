/*
 * Builds the shell text that starts a program with elevated rights and runs it through an
 * elevation tool. The quoting functions are layered: privilegedStartCommand quotes each value and
 * the executable for the shell, and appleScriptSource can then wrap a finished command in a second
 * language's string. runPrivileged hands the text over as the one argument after -c.
 */
#include "platform/elevation.h"

#include "platform/process.h"
#include "platform/subprocess.h"

namespace platform {
namespace {

// Only a plain shell name is an assignment; anything else would be read as the command itself.
bool isShellName(std::string_view name) {
  if (name.empty()) return false;
  auto isLetter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  if (!isLetter(name.front())) return false;
  for (char c : name) {
    if (!isLetter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

std::string shellSingleQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string privilegedStartCommand(const std::string& executable,
                                   const std::map<std::string, std::string>& variables) {
  std::string command;
  for (const auto& [name, value] : variables) {
    if (!isShellName(name)) continue;
    command += name + "=" + shellSingleQuoted(value) + " ";
  }
  // The & lets the shell return at once, so runPrivileged's result tells that the command was
  // started, not how the program ended.
  command += shellSingleQuoted(executable) + " >/dev/null 2>&1 &";
  return command;
}

std::string appleScriptSource(std::string_view shellCommand) {
  std::string escaped;
  for (char c : shellCommand) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return "do shell script \"" + escaped + "\" with administrator privileges";
}

bool PolkitElevation::runPrivileged(const std::string& shellCommand) const {
  return runSubprocess(toolPath_, {"/bin/sh", "-c", shellCommand}).exitStatus == 0;
}

std::map<std::string, std::string> graphicalSessionVariables() {
  std::map<std::string, std::string> variables;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}) {
    if (std::optional<std::string> value = environmentVariable(name)) variables[name] = *value;
  }
  return variables;
}

}  // namespace platform
