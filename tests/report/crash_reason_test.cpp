#include "report/crash_reason.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "report/redact.hpp"

namespace pm {
namespace {

TEST(SqueezeText, FoldsWhiteSpaceAndCuts) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"  one \t\r\n  two\u2003 ", 80, "one two"},
      {std::string(601, 'x'), 600, std::string(599, 'x') + "\u2026"},
      {std::string(600, 'x'), 600, std::string(600, 'x')},
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
      {"ab cd", 3, "ab\u2026"},
      {"ab cd", 4, "ab \u2026"},
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(squeeze_text(c.text, c.limit), c.want) << c.text;
}

TEST(CrashLogReason, NoRecord) {
  for (const char* text : {"", "\n \n", "old line\nunix time 1700000000\n  \n\t\n"}) {
    EXPECT_EQ(crash_log_reason(text), std::nullopt) << text;
  }
}

TEST(CrashLogReason, Reasons) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      // Only the last record counts, marker lines before it included.
      {"unix time 1\nremoval summary: a b c\nunix time 2\nsomething odd\n", "something odd"},
      // Without any "unix time " line the whole text is one record.
      {"fatal: Access VIOLATION at 0x0\n", "access violation"},
      {"PANIC in thread\n", "panic"},
      {"gpu Device Removed\n", "device removed"},
      // An exception code anywhere beats the first line's words; a removal beats both.
      {"unix time 5\naccess violation\ncode EXCEPTION_STACK_OVERFLOW (0xc00000fd)\n",
       "EXCEPTION_STACK_OVERFLOW"},
      {"panic\nEXCEPTION_X\nremoval summary: reason is DXGI_ERROR_DEVICE_HUNG; more\n",
       "device removed DXGI_ERROR_DEVICE_HUNG"},
      {"removal summary: two words; x y z\n", "device removed"},
      // "unix time" in another case or without its space opens no record.
      {"unix time 1\nUnix time 2\nfirst\n", "Unix time 2"},
      {"morva:morva: engine stopped\n", "engine stopped"},
      {"morva: morva: stop\n", "morva: stop"},
      {"morva: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u2026"},
  };
  for (const Case& c : cases) {
    const auto summary = crash_log_reason(c.text);
    ASSERT_TRUE(summary) << c.text;
    EXPECT_EQ(summary->reason, c.reason) << c.text;
  }
}

TEST(CrashLogReason, FactsOfTheRecord) {
  const auto summary = crash_log_reason(
      "old\r\nunix time 1700000000\r\n  first line  \r\n\r\nhost GPU RX 7900; driver 24.1; "
      "flights in the line 3; other\r\nminimal dump: C:\\dump.dmp\r\nremoval summary: x\r\n"
      "fifth\r\n");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->lines,
            (std::vector<std::string>{"first line",
                                      "host GPU RX 7900; driver 24.1; flights in the line 3; other",
                                      "minimal dump: C:\\dump.dmp"}));
  EXPECT_EQ(summary->engine, "host GPU RX 7900; driver 24.1");
  EXPECT_EQ(summary->flights, "flights in the line 3; other");
  EXPECT_EQ(summary->dump, "C:\\dump.dmp");
  EXPECT_EQ(summary->removal, "x");

  const auto plain = crash_log_reason("host GPU only\n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->engine, "host GPU only");
  EXPECT_EQ(plain->flights, std::nullopt);
  EXPECT_EQ(plain->lines.size(), 1u);

  const auto second = crash_log_reason("host GPU x flights: 2 of 3\n");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->engine, "host GPU x");
  EXPECT_EQ(second->flights, "flights: 2 of 3");
}

// Each text is redacted before it is shortened: a personal value that the cut would split is
// hidden whole, and no part of it remains.
TEST(CrashLogReason, RedactsBeforeItShortens) {
  const std::vector<std::string> values = {"J\u00f3zef"};
  const auto redact = [&](std::string_view text) { return redact_text(text, values); };
  using Field = std::function<std::optional<std::string>(const CrashSummary&)>;
  struct Case {
    std::string text;
    Field field;
    std::string want;
  };
  const std::string name = " J\u00f3zef";
  const Case cases[] = {
      {"unix time 1\nmorva: " + std::string(44, 'q') + name + " was here\n",
       [](const CrashSummary& s) { return s.reason; }, std::string(44, 'q') + " <hid\u2026"},
      {std::string(195, 'y') + name + "\n", [](const CrashSummary& s) { return s.lines[0]; },
       std::string(195, 'y') + " <hi\u2026"},
      {"removal summary: " + std::string(395, 'r') + name + "\n",
       [](const CrashSummary& s) { return s.removal; }, std::string(395, 'r') + " <hi\u2026"},
      {"minimal dump: " + std::string(195, 'z') + name + "\n",
       [](const CrashSummary& s) { return s.dump; }, std::string(195, 'z') + " <hi\u2026"},
      {"host GPU " + std::string(486, 'g') + name + "\n",
       [](const CrashSummary& s) { return s.engine; },
       "host GPU " + std::string(486, 'g') + " <hi\u2026"},
      {"host GPU x; flights: " + std::string(586, 'k') + name + "\n",
       [](const CrashSummary& s) { return s.flights; },
       "flights: " + std::string(586, 'k') + " <hi\u2026"},
      // The reason of a removal takes its word from the redacted text.
      {"removal summary: reason is J\u00f3zef; x\n", [](const CrashSummary& s) { return s.reason; },
       "device removed <hidden>"},
  };
  for (const Case& c : cases) {
    const auto summary = crash_log_reason(c.text, redact);
    ASSERT_TRUE(summary) << c.text;
    EXPECT_EQ(c.field(*summary), c.want) << c.text;
  }
  // Without a filter nothing is redacted.
  EXPECT_EQ(crash_log_reason("morva: J\u00f3zef\n")->reason, "J\u00f3zef");
}

// No word of the record reaches the reason before its whole line went through the filter, and
// the filter sees every line single-spaced: the reason never holds a part of a name that the
// filter knows, however it was cut or spaced in the record.
TEST(CrashLogReason, TakesItsWordsFromTheFilteredLine) {
  const std::string name = "Joaqu\u00edn P\u00e9rez";
  // A filter that knows the name only as it is written with one space.
  const auto filter = [&](std::string_view text) {
    std::string out(text);
    for (std::size_t at; (at = out.find(name)) != std::string::npos;) {
      out.replace(at, name.size(), "<hidden>");
    }
    return out;
  };
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"removal summary: hung by " + name + "; code 7\n", "device removed <hidden>"},
      {"removal summary: hung by Joaqu\u00edn \t P\u00e9rez\n", "device removed <hidden>"},
      // The name stood where the removal text is cut to its 400 characters.
      {"removal summary: a b " + std::string(390, 'x') + "-" + name + "\n",
       "device removed " + std::string(390, 'x') + "-<hid\u2026"},
      {"unix time 1\ncrash EXCEPTION_" + name + " at 0x0\n", "EXCEPTION_"},
  };
  for (const Case& c : cases) {
    const auto summary = crash_log_reason(c.text, filter);
    ASSERT_TRUE(summary) << c.text;
    EXPECT_EQ(summary->reason, c.reason) << c.text;
  }
  for (const char* space : {"  ", "\t", "\u00a0", "\u2003", " \u3000 "}) {
    const std::string note =
        "morva: it crashed for Joaqu\u00edn" + std::string(space) + "P\u00e9rez";
    const auto summary = crash_log_reason(note + "\n", filter);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->reason, "it crashed for <hidden>") << space;
    EXPECT_EQ(summary->lines, std::vector<std::string>{"morva: it crashed for <hidden>"}) << space;
  }
}

}  // namespace
}  // namespace pm
