// Redaction cases that every build answers alike, the one without ICU included.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "report/redact.hpp"
#include "support/data_folder.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

struct Case {
  std::vector<std::string> values;
  std::string text;
  std::string want;
};

// A personal value is found in the other form of its accents (one character, or a letter and
// combining accents) and in another letter case; a name without the accent is another name.
TEST(RedactForms, PersonalValuesUnderCanonicalEquivalence) {
  const std::string composed = "J\u00f3zef";
  const std::string decomposed = "Jo\u0301zef";
  const Case cases[] = {
      {{composed}, "by " + decomposed + " here", "by <hidden> here"},
      {{composed}, "by JO\u0301ZEF", "by <hidden>"},
      {{decomposed}, "by J\u00d3ZEF.", "by <hidden>."},
      {{decomposed}, "C:\\Users\\j\u00f3zef\\x", "C:\\Users\\<hidden>\\x"},
      {{composed}, "by Jozef", "by Jozef"},
      // Two accents on one letter, and letters of other scripts.
      {{"Nguy\u1ec5n"}, "NGUYE\u0302\u0303N", "<hidden>"},
      {{"\u03a3\u03bf\u03c6\u03af\u03b1"}, "\u03a3\u039f\u03a6\u0399\u0301\u0391", "<hidden>"},
      {{"\u0419\u043e\u0441\u0438\u0444"}, "\u0438\u0306\u043e\u0441\u0438\u0444", "<hidden>"},
      // The letters around a match stay whole, in whichever form they stand.
      {{"zef"}, "J\u00f3zef Jo\u0301zef", "J\u00f3<hidden> Jo\u0301<hidden>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

// A value of several words is found whatever white space stands between them in the text, and
// a value whose last letter bears accents also when further marks follow them (which the
// decomposition may have put before them).
TEST(RedactForms, PersonalValuesWithOtherSpacesAndFurtherMarks) {
  const std::string name = "Joaqu\u00edn P\u00e9rez";
  const std::string jose = "Jos\u00e9";
  const Case cases[] = {
      {{name}, "for Joaqu\u00edn  P\u00e9rez.", "for <hidden>."},
      {{name}, "for JOAQU\u00cdN\tP\u00c9REZ.", "for <hidden>."},
      {{name}, "for Joaqu\u00edn\u00a0P\u00e9rez", "for <hidden>"},
      {{name}, "for Joaqu\u00edn\u2003\r\nP\u00e9rez", "for <hidden>"},
      {{"Joaqu\u00edn  P\u00e9rez"}, "for Joaqu\u00edn P\u00e9rez", "for <hidden>"},
      {{name}, "for Joaqu\u00ednP\u00e9rez", "for Joaqu\u00ednP\u00e9rez"},
      {{jose}, "by Jos\u00e9\u0323 here", "by <hidden> here"},
      {{jose}, "by JOSE\u0323\u0301", "by <hidden>"},
      {{jose}, "by Jose\u0301\u0300, Jos\u00e9e", "by <hidden>, <hidden>e"},
      {{jose}, "by Jose\u0323 and Jose", "by Jose\u0323 and Jose"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

TEST(RedactForms, SecretsAfterTheSchemeAndEveryWebhook) {
  const Case cases[] = {
      {{}, "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic <key>"},
      {{},
       "proxy-authorization: basic   QWxhZGRpbjpvcGVu==; next",
       "proxy-authorization: basic   <key>; next"},
      {{}, "{\"Authorization\": \"Basic dXNlcjpwYXNz\"}", "{\"Authorization\": \"Basic <key>\"}"},
      {{}, "Authorization: Basic", "Authorization: <key>"},
      {{}, "Authorization: Bearer abc", "Authorization: Bearer <key>"},
      {{},
       "a discord.com/api/webhooks/1/x b DISCORD.com/api/webhooks/2/y c",
       "a discord.com/api/webhooks/<key> b DISCORD.com/api/webhooks/<key> c"},
      {{},
       "discord.com/api/webhooks/ discord.com/api/webhooks/",
       "discord.com/api/webhooks/<key> discord.com/api/webhooks/<key>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

// The account's name, home folder and host name as the system gives them join the values,
// also where no environment variable holds them.
TEST(RedactForms, PersonalValuesTakeTheAccountOfTheSystem) {
  test::DataFolder data;
  data.fakes.env.vars = {{"USERNAME", "ana"}};
  data.fakes.account.facts = {"j\u00f3zef", "/home/j\u00f3zef", "\xff-pc"};
  const std::string local = data.local_app_data().string();
  EXPECT_EQ(personal_values(),
            (std::vector<std::string>{"ana", "j\u00f3zef", "/home/j\u00f3zef", local}));
  data.fakes.account.facts = {std::nullopt, "", "workstation-7"};
  EXPECT_EQ(personal_values(), (std::vector<std::string>{"ana", "workstation-7", local}));
  EXPECT_EQ(redact_text("seen on WORKSTATION-7", personal_values()), "seen on <hidden>");
}

// A value also stands in JSON text as the launcher's JSON writer puts it in a string: a
// backslash before every backslash and quotation mark, control characters by their short
// escapes or as \u00XX.
TEST(RedactForms, PersonalValuesAsJsonWritesThem) {
  const std::string folder = "D:\\OneDrive - Ferreira\\saves";
  const Case cases[] = {
      {{folder},
       R"({"cwd":"D:\\OneDrive - Ferreira\\saves\\slot1","n":1})",
       R"({"cwd":"<hidden>\\slot1","n":1})"},
      {{folder}, R"("d:\\ONEDRIVE - FERREIRA\\SAVES")", R"("<hidden>")"},
      {{folder}, "cwd D:\\OneDrive - Ferreira\\saves\\slot1", "cwd <hidden>\\slot1"},
      {{"Ana \"Bee\" Ferreira"}, R"({"name":"Ana \"Bee\" Ferreira"})", R"({"name":"<hidden>"})"},
      {{"Ana\tFerreira"}, R"(["Ana\tFerreira"])", R"(["<hidden>"])"},
      {{"Ana\001Ferreira"}, R"(["Ana\u0001Ferreira"])", R"(["<hidden>"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

// On Windows a backslash and a slash both separate a path's folders, and engines and
// cross-platform tools write the player's folders with slashes: a value's separators match
// either, in any mix.
TEST(RedactForms, PersonalValuesWhicheverSeparatorsTheirPathsAreWrittenWith) {
  const std::string install = "E:\\Motores Ferreira\\PEllmarMorva";
  const std::string tables = "D:\\Tablas N\u00fa\u00f1ez\\bcpack-tables.bin";
  const std::string onedrive = "C:\\Users\\Ana\\OneDrive - Ferreira";
  const Case cases[] = {
      {{install},
       "loading E:/Motores Ferreira/PEllmarMorva/v2.1.0/bin/port.exe",
       "loading <hidden>/v2.1.0/bin/port.exe"},
      {{install}, "cwd e:/MOTORES FERREIRA\\pellmarmorva", "cwd <hidden>"},
      {{"D:\\Games\\Port"}, R"({"cwd":"D:/Games/Port/bin"})", R"({"cwd":"<hidden>/bin"})"},
      {{tables}, "tables D:/Tablas N\u00da\u00d1EZ/bcpack-tables.bin ok", "tables <hidden> ok"},
      {{onedrive}, "saves C:\\Users\\Ana/OneDrive - Ferreira/slot1", "saves <hidden>/slot1"},
      {{onedrive}, R"("C://Users//Ana//OneDrive - Ferreira")", R"("<hidden>")"},
      // A path of the other system, as Wine shows it.
      {{"/srv/Ferreira/games"}, "Z:\\srv\\Ferreira\\games\\x", "Z:<hidden>\\x"},
      // Only a separator stands for a separator.
      {{install}, "E:/Motores Ferreira-PEllmarMorva", "E:/Motores Ferreira-PEllmarMorva"},
      {{"Familia Ib\u00e1\u00f1ez"}, "Familia\\Ib\u00e1\u00f1ez", "Familia\\Ib\u00e1\u00f1ez"},
      // In JSON text, whose backslashes are doubled, any of them may be written as a slash (or
      // a slash escaped as "\/"), and a value's own slashes may stand as doubled backslashes.
      {{"E:\\Motores Ort\u00fazar\\PEllmarMorva"},
       R"({"exe":"E:\\Motores Ort\u00fazar/PEllmarMorva/v2.1.0/bin/port.exe"})",
       R"({"exe":"<hidden>/v2.1.0/bin/port.exe"})"},
      {{"C:\\Users\\Zo\u00eb N\u00fa\u00f1ez\\OneDrive - Familia Ib\u00e1\u00f1ez"},
       R"({"saves":"C:\\Users\\Zo\u00eb N\u00fa\u00f1ez/OneDrive - Familia Ib\u00e1\u00f1ez/saves"})",
       R"({"saves":"<hidden>/saves"})"},
      {{"D:/Juegos/Port"}, R"({"cwd":"D:\\Juegos\\Port\\bin"})", R"({"cwd":"<hidden>\\bin"})"},
      {{"/srv/Datos N\u00fa\u00f1ez/share"},
       R"({"data":"Z:\\srv\\Datos N\u00fa\u00f1ez\\share\\PEllmarMorva"})",
       R"({"data":"Z:<hidden>\\PEllmarMorva"})"},
      {{install}, R"({"exe":"E:\/Motores Ferreira\/PEllmarMorva\/bin"})", R"({"exe":"<hidden>\/bin"})"},
      // A run of separators is taken whole at either end of a match.
      {{"\\\\nas\\Ferreira\\"}, R"(at "\\\\nas\\\\Ferreira\\\\x")", R"(at "<hidden>x")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

// Other JSON writers than the launcher's write characters as "\uXXXX" escapes (the common
// .NET writers every letter beyond ASCII, and ', <, >, & and + too): an escape counts as the
// character it stands for, in either case of its digits, a surrogate pair as one character,
// and a match takes the whole escapes it covers. A backslash that another one escapes starts
// no escape, and a lone surrogate stands for no character.
TEST(RedactForms, PersonalValuesWhereJsonTextEscapesTheirCharacters) {
  const std::string profile = "C:\\Users\\Zo\u00eb N\u00fa\u00f1ez";
  const std::string name = "Zo\u00eb N\u00fa\u00f1ez";
  const Case cases[] = {
      {{profile}, R"("C:\\Users\\Zo\u00eb N\u00fa\u00f1ez\\AppData")", R"("<hidden>\\AppData")"},
      {{profile}, R"("c:\\users\\ZO\u00CB N\u00DA\u00D1EZ\\AppData")", R"("<hidden>\\AppData")"},
      {{name}, R"({"user":"Zo\u00EB N\u00FA\u00F1ez"})", R"({"user":"<hidden>"})"},
      {{"C:\\Users\\Ana\\OneDrive - O'Brien & Co+"},
       R"("C:\\Users\\Ana\\OneDrive - O\u0027Brien \u0026 Co\u002B\\x")",
       R"("<hidden>\\x")"},
      {{"Zo\u00eb\U0001F600"}, R"("Zo\u00eb\ud83d\ude00!")", R"("<hidden>!")"},
      {{"Zo\u00eb\U0001F600"}, R"("Zo\u00EB\uD83D\uDE00")", R"("<hidden>")"},
      {{"Zo\u00eb"}, R"("Zo\u00eb\ud83d")", R"("<hidden>\ud83d")"},
      // An accent written as an escape of its own, and a letter escaped beside one written.
      {{"J\u00f3zef"},
       "\"Jo\\u0301zef\", \"J\\u00F3zef\", \"J\u00f3zef\"",
       R"("<hidden>", "<hidden>", "<hidden>")"},
      // A backslash written twice is one backslash, and the "u" after it a letter.
      {{"Zo\u00eb"}, R"("Zo\\u00eb")", R"("Zo\\u00eb")"},
      // What stands as it is is found as it is, also where it could be read as an escape.
      {{"ubeda"}, "D:\\Games\\ubeda1", "D:\\Games\\<hidden>1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
  // The folder name after a "users" folder goes on over the escapes of its letters.
  const std::pair<std::string, std::string> folders[] = {
      {R"("C:\\Users\\Zo\u00eb N\u00fa\u00f1ez\\AppData")", R"("C:\\Users\\<user>\\AppData")"},
      {R"("/home/Zo\u00EB\ud83d\ude00/x")", R"("/home/<user>/x")"},
      {R"("C:\\Users\\Zo\u00eb\u005cx")", R"("C:\\Users\\<user>\u005cx")"},
  };
  for (const auto& [text, want] : folders) EXPECT_EQ(redact_text(text, {}), want) << text;
}

// A file URL writes a path with percent escapes of its bytes in UTF-8, of every character or
// only of spaces and letters beyond ASCII, digits in either case (and a writer in the ANSI
// code page escapes the byte of that page): a value is found as the escapes spell it, also
// beside its letters as written, and a match takes the whole escapes.
TEST(RedactForms, PersonalValuesInFileUrls) {
  const std::string install = "E:\\Motores Ort\u00fazar\\PEllmarMorva";
  const std::string cache = "C:\\Users\\Zo\u00eb N\u00fa\u00f1ez\\AppData\\Local";
  const Case cases[] = {
      {{install},
       "file:///E:/Motores%20Ort%C3%BAzar/PEllmarMorva/v2.1.0/bin/port.exe",
       "file:///<hidden>/v2.1.0/bin/port.exe"},
      {{install}, "file:///e%3a%2Fmotores%20ORT%c3%9Azar%2fpellmarmorva", "file:///<hidden>"},
      {{install}, "<a href=\"file:///E:/Motores%20Ort%FAzar/PEllmarMorva\">", "<a href=\"file:///<hidden>\">"},
      {{cache},
       "cache file:///C:/Users/Zo%C3%AB%20N%C3%BA%C3%B1ez/AppData/Local/PEllmarMorva/cache "
       "and C:\\Users\\Zo\u00eb N\u00fa\u00f1ez\\AppData\\Local",
       "cache file:///<hidden>/PEllmarMorva/cache and <hidden>"},
      {{"Zo\u00eb"}, "Zo%C3%AB%21", "<hidden>%21"},
      // What the escapes do not spell stays: another name, a lone sign.
      {{install}, "file:///E:/Motores%20Ortuzar/PEllmarMorva", "file:///E:/Motores%20Ortuzar/PEllmarMorva"},
      {{"Zo\u00eb"}, "100% Zo%C3 Zo%%C3%AB %zz", "100% Zo%C3 Zo%%C3%AB %zz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

// Each value is searched in the text as it stands and in each of its read forms, the form
// made again after every change: one kept from before a change puts its matches on the
// changed text at the places of the old one. So a value found as written, then one found as
// written and again escaped.
TEST(RedactForms, EveryReadFormFollowsTheChangedText) {
  const std::string saves = "D:\\Partidas de Ferreira";
  const std::string name = "Zo\u00eb N\u00fa\u00f1ez";
  const Case cases[] = {
      {{saves, name},
       "D:\\Partidas de Ferreira\\slot1 by Zo\u00eb N\u00fa\u00f1ez, {\"user\":\"Zo\\u00eb "
       "N\\u00fa\\u00f1ez\"}",
       "<hidden>\\slot1 by <hidden>, {\"user\":\"<hidden>\"}"},
      {{saves, name},
       "D:\\Partidas de Ferreira\\slot1 by Zo\u00eb N\u00fa\u00f1ez, file:///Zo%C3%AB%20N%C3%BA%C3%B1ez",
       "<hidden>\\slot1 by <hidden>, file:///<hidden>"},
      {{saves, name},
       "Zo\u00eb N\u00fa\u00f1ez {\"user\":\"Zo\\u00eb N\\u00fa\\u00f1ez\"} D:/Partidas de Ferreira "
       "Zo%C3%AB%20N%C3%BA%C3%B1ez",
       "<hidden> {\"user\":\"<hidden>\"} <hidden> <hidden>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_text(c.text, c.values), c.want) << c.text;
  }
}

// After a value is hidden only the lines it changed are folded again; the others keep their
// compared form. So a text of many lines is redacted as its lines are one by one, whatever
// characters of other folded lengths, separator runs and escapes stand on the lines around the
// changed ones. (The values hold no white space, so that no match goes over a line feed.)
TEST(RedactForms, ATextIsRedactedAsItsLinesAreOneByOne) {
  const std::vector<std::string> values = {"C:\\Users\\Zo\u00eb", "N\u00fa\u00f1ez",
                                           "Stra\u00dfe", "E:\\Motores\\Ort\u00fazar", "ana"};
  const std::vector<std::string> pieces = {
      "C:\\Users\\ZO\u00cb", "c://users//zoe\u0308", "N\u00da\u00d1EZ", "Nu\u0301n\u0303ez",
      "STRA\u00dfE",        "\u1e9e",               "\u0130",          "E:\\\\Motores\\\\Ort\\u00fazar",
      "file:///E:/Motores/Ort%C3%BAzar",             "ANA",             "x",
      " ",                  "\\\\",                 "/",               "\u00e9",
      "\u0301",             "\r",                   "%41",             "\\u00e9",
      "\u03a3"};
  std::mt19937 rng(20261228);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines;
    std::string text;
    for (int l = 0, n = 1 + static_cast<int>(rng() % 12); l < n; ++l) {
      std::string line;
      for (int p = 0, m = static_cast<int>(rng() % 8); p < m; ++p) {
        line += pieces[rng() % pieces.size()];
      }
      if (l + 1 < n || rng() % 2) line += '\n';
      lines.push_back(line);
      text += line;
    }
    std::string by_lines;
    for (const std::string& line : lines) by_lines += redact_text(line, values);
    ASSERT_EQ(redact_text(text, values), by_lines) << text;
  }
}

// The folder the launcher keeps its data in is a personal value wherever the system puts it:
// LOCALAPPDATA names it on Windows, the XDG data folder on Linux, which need not lie in the
// home folder.
TEST(RedactForms, PersonalValuesTakeTheFolderOfTheDataFolder) {
  test::DataFolder data;
  data.fakes.env.vars = {{"USERNAME", "ana"}};
  const std::filesystem::path share = data.temp.path() / "Ferreira" / "share";
  data.fakes.env.folders[KnownFolder::LocalAppData] = share;
  EXPECT_EQ(personal_values(), (std::vector<std::string>{"ana", share.string()}));
  const std::string log = (share / "PEllmarMorva" / "data").string();
  EXPECT_EQ(redact_text("loading " + log, personal_values()),
            "loading <hidden>" + log.substr(share.string().size()));
  data.forget_local_app_data();
  EXPECT_EQ(personal_values(), (std::vector<std::string>{"ana"}));
}

// The folders the player chose for the versions and for the shared cache join the values,
// after the configured paths, each when it is set.
TEST(RedactForms, PersonalValuesTakeTheChosenFolders) {
  test::DataFolder data;
  data.fakes.env.vars = {{"USERNAME", "ana"}};
  const std::filesystem::path chosen = data.temp.path() / "E Ferreira";
  std::filesystem::create_directories(chosen);
  const std::string cache = (chosen / "morva-cache").string();
  const std::string local = data.local_app_data().string();
  data.write_config(R"({"game_dir": "D:\\Game", "install_dir": "E:\\Ferreira\\versions"})");
  EXPECT_EQ(personal_values(),
            (std::vector<std::string>{"ana", local, "D:\\Game", "E:\\Ferreira\\versions"}));
  test::DataFolder::write_file(data.data_dir() / "launcher-cache-dir.txt", cache);
  data.write_config(
      R"({"game_dir": "D:\\Game", "tables_path": "T:\\t", "install_dir": "E:\\Ferreira"})");
  EXPECT_EQ(personal_values(),
            (std::vector<std::string>{"ana", local, "D:\\Game", "T:\\t", "E:\\Ferreira", cache}));
  EXPECT_EQ(redact_text("run E:\\Ferreira\\v1\\port.exe, cache " + cache + "/x", personal_values()),
            "run <hidden>\\v1\\port.exe, cache <hidden>/x");
  // A cache file that names no usable folder is no value.
  test::DataFolder::write_file(data.data_dir() / "launcher-cache-dir.txt", "relative/morva-cache");
  data.write_config("{}");
  EXPECT_EQ(personal_values(), (std::vector<std::string>{"ana", local}));
}

// The values after key words as they were found when the search went on right after every
// key word, walking each run of name characters again for every key word inside it.
namespace walked {

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}
bool is_quote(char c) { return c == '"' || c == '\''; }
bool is_stop_sign(char c) { return std::string_view("\"&'),;}").find(c) != std::string_view::npos; }
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string after_key_word(const std::string& line, std::string_view word) {
  const std::string low = lower(line);
  std::string out;
  std::size_t copied = 0;
  const std::size_t n = line.size();
  for (std::size_t at = low.find(word); at != std::string::npos; at = low.find(word, at)) {
    std::size_t i = at + word.size();
    at = i;
    while (i < n && is_name_char(line[i])) ++i;
    while (i < n && is_quote(line[i])) ++i;
    const bool bearer_form = word == "bearer" && i < n && line[i] == ' ';
    while (i < n && line[i] == ' ') ++i;
    if (!bearer_form) {
      if (i >= n || (line[i] != ':' && line[i] != '=')) continue;
      ++i;
      while (i < n && (line[i] == ' ' || is_quote(line[i]))) ++i;
    }
    if (word == "authorization" && lower(line.substr(i, 6)) == "basic ") {
      i += 6;
      while (i < n && line[i] == ' ') ++i;
    }
    const std::size_t start = i;
    std::size_t end = start;
    while (end < n && !is_stop_sign(line[end])) {
      const CodePoint cp = decode_utf8_at(line, end);
      if (is_unicode_space(cp.value)) break;
      end += cp.length;
    }
    if (end == start || line[start] == '<' || lower(line.substr(start, 7)) == "bearer ") continue;
    out.append(line, copied, start - copied);
    out += "<key>";
    copied = end;
    at = end;
  }
  return out + line.substr(copied);
}

std::string key_word_values(std::string_view text) {
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string line(text.substr(start, end - start));
    for (std::string_view word : {"token", "secret", "password", "passwd", "apikey", "api_key",
                                  "api-key", "authorization", "cookie", "bearer"}) {
      line = after_key_word(line, word);
    }
    out += line;
    start = end;
  }
  return out;
}

}  // namespace walked

// Every key word inside one run of name characters reaches the same end of the run, so the
// search goes on behind the run: the values found stay those found before. The texts are made
// of key words, signs and letters that no other stage takes (no digit, no separator of a
// folder, no "@", no long run of hexadecimal letters).
TEST(RedactForms, KeyWordValuesAsWhenEveryKeyWordWasWalked) {
  const std::string run = [] {
    std::string out;
    for (int i = 0; i < 2000; ++i) out += i % 3 ? "token" : "TOKEN";
    return out;
  }();
  const std::pair<std::string, std::string> fixed[] = {
      {run, run},
      {run + "=v", run + "=<key>"},
      {"x" + run + " : 'v' " + run + "=<key> " + run,
       "x" + run + " : '<key>' " + run + "=<key> " + run},
      {"passwordpasswd: v secrettoken=w", "passwordpasswd: <key> secrettoken=<key>"},
      {"api-keyapi_keyapikey=v", "api-keyapi_keyapikey=<key>"},
      {"tokentoken:<x tokentoken:bearer v", "tokentoken:<x tokentoken:bearer <key>"},
      {"xauthorization: Basic v", "xauthorization: Basic <key>"},
      {"bearerbearer v bearer", "bearerbearer <key> bearer"},
      {"token=a;token=b\ntoken", "token=<key>;token=<key>\ntoken"},
  };
  for (const auto& [text, want] : fixed) {
    EXPECT_EQ(redact_text(text, {}), want) << text.substr(0, 60);
    EXPECT_EQ(walked::key_word_values(text), want) << text.substr(0, 60);
  }
  const std::vector<std::string> pieces = {"token",
                                           "Secret",
                                           "PASSWORD",
                                           "passwd",
                                           "apikey",
                                           "api_key",
                                           "Api-Key",
                                           "authorization",
                                           "cookie",
                                           "Bearer",
                                           "basic ",
                                           " ",
                                           "  ",
                                           "=",
                                           ":",
                                           "\"",
                                           "'",
                                           "<",
                                           ";",
                                           ",",
                                           "\n",
                                           "x",
                                           "Q",
                                           "_",
                                           "-",
                                           "\u00e9",
                                           "\u00a0",
                                           "&",
                                           "}",
                                           "tokentokentoken",
                                           "bearer bearer "};
  std::mt19937 rng(20260512);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i)
      text += pieces[rng() % pieces.size()];
    ASSERT_EQ(redact_text(text, {}), walked::key_word_values(text)) << text;
  }
}

}  // namespace
}  // namespace pm
