#pragma once
// The redaction of personal data: every text that goes into an issue report passes through
// redact_text, which puts a fixed placeholder where the player's own data stood.
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// The player's own values, in order: the personal environment variables that are set and
// valid UTF-8, the account's name, home folder and host name as the system gives them, the
// folder the data folder is in (what LOCALAPPDATA names, the XDG data folder on Linux), then
// the configured game folder, tables path and install folder and the chosen shared cache
// folder, each when set. Read afresh at every call; never fails.
std::vector<std::string> personal_values();

// The text with, in this order: the personal values (in any letter case, by Unicode case
// folding, with their accents in either canonical form, whatever white space stands between
// their words, each separator of a path standing for any run of backslashes and slashes, JSON's
// doubled ones included, and also where further marks follow the accents of their last letter;
// each also as the launcher's JSON writer puts it in a string, and where JSON text writes
// characters as "\uXXXX" escapes or a URL as "%XX" escapes of their UTF-8 bytes (or of a
// Windows-1252 byte), a match taking the whole escapes) as "<hidden>"; the folder name after a "users" or "home" folder
// (with the escapes of its letters) as "<user>"; per line, the value after every webhook
// address of the chat service and after a key word (the credentials after the scheme word of
// "Authorization: Basic"), and words shaped like tokens, as "<key>", e-mail addresses as
// "<email>" and account identifiers as "<account>"; hexadecimal runs of more than 32 digits
// holding a letter as "<id>". A text in which nothing is found comes back unchanged. Values
// whose trimmed text has fewer than 3 bytes are not searched.
std::string redact_text(std::string_view text, const std::vector<std::string>& values);

}  // namespace pm
