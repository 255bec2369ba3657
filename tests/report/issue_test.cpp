#include "report/issue.hpp"

#include <gtest/gtest.h>

#include <string>

#include "net/forge.hpp"
#include "perf/history.hpp"
#include "support/data_folder.hpp"
#include "util/percent_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

struct Issue {
  std::string title;
  std::string body;
  std::size_t link_bytes = 0;
};

Issue read_link(const std::string& link) {
  const std::string start = repository_web_address() + "/issues/new?title=";
  EXPECT_TRUE(link.starts_with(start)) << link;
  const std::size_t body = link.find("&body=");
  EXPECT_NE(body, std::string::npos);
  return {percent_decoded(link.substr(start.size(), body - start.size()), true),
          percent_decoded(link.substr(body + 6), true), link.size()};
}

class IssueTest : public ::testing::Test {
 protected:
  test::DataFolder data;
  fs::path crash_log() const { return data.data_dir() / "data" / "7952987A" / "crashes.log"; }

  Issue issue(std::string_view kind, std::string_view note,
              std::optional<std::string> zip = std::nullopt) {
    auto link = build_issue_link(kind, note, zip);
    EXPECT_TRUE(link) << link.error();
    return link ? read_link(*link) : Issue{};
  }
};

TEST_F(IssueTest, UnknownKinds) {
  for (const char* kind : {"Crash", "crash ", "", "perf\n"}) {
    EXPECT_EQ(build_issue_link(kind, "", std::nullopt).error(), "unknown kind of issue") << kind;
  }
}

TEST_F(IssueTest, CrashWithoutNoteOrLog) {
  data.write_config(R"({"selected": "v2.1.0", "amd_profile": "  ", "quality": "high"})");
  const Issue got = issue("crash", "");
  EXPECT_EQ(got.title, "[crash]");
  EXPECT_EQ(
      got.body,
      "## Qu\u00e9 pas\u00f3 / What happened\n(describe qu\u00e9 hac\u00edas cuando se "
      "cerr\u00f3 / describe what you were doing when it closed)\n\n"
      "## Versi\u00f3n / Version\n- Launcher 2.0.0 \u00b7 motor / engine v2.1.0 (build -)\n\n"
      "## \u00daltimo cierre / Last close\n- (sin crashes.log: este motor no dej\u00f3 informe "
      "/ no crashes.log: this engine left no report)\n\n"
      "## Equipo / PC\n- GPU: - \u00b7 driver - \u00b7 0 MB VRAM \u00b7 tramo / tier unknown\n\n"
      "## Modo / Mode\n- Perfil / profile - \u00b7 imagen / picture - \u00b7 escalador / "
      "upscaler - \u00b7 generaci\u00f3n de fotogramas / frame generation - \u00b7 calidad / "
      "quality high");
}

TEST_F(IssueTest, TitlesAndNotes) {
  // Without a crash summary the note gives the title, squeezed to 60 characters.
  const std::string long_note(61, 'n');
  EXPECT_EQ(issue("bug", "  " + long_note).title, "[bug] " + std::string(59, 'n') + "\u2026");
  // The note in the body: white space folded, at most 600 characters, redacted.
  const Issue noted = issue("bug", std::string(350, 'n') + " \n\n " + std::string(349, 'm') + " " +
                                       data.user_profile().string());
  EXPECT_NE(noted.body.find(std::string(350, 'n') + " " + std::string(248, 'm') + "\u2026\n"),
            std::string::npos);
  // A crash summary gives the title also for a bug, and the section of its reason.
  test::DataFolder::write_file(crash_log(),
                               "unix time 1\nEXCEPTION_ACCESS_VIOLATION in "
                               "C:\\Users\\ana\\x\n");
  const Issue crashed = issue("bug", "my note");
  EXPECT_EQ(crashed.title, "[bug] EXCEPTION_ACCESS_VIOLATION");
  EXPECT_NE(crashed.body.find("## \u00daltimo cierre / Last close\n- EXCEPTION_ACCESS_VIOLATION\n"),
            std::string::npos);
  // One line of the record adds no close report.
  EXPECT_EQ(crashed.body.find("Close report"), std::string::npos);
}

// The note is single-spaced before it is redacted: a name written with other white space
// between its words is hidden, and the squeeze cannot bring it back.
TEST_F(IssueTest, ANameAnyHowSpacedInTheNoteIsHidden) {
  data.fakes.env.vars["USERNAME"] = "Joaqu\u00edn P\u00e9rez";
  for (const char* space : {"  ", "\t", "\u00a0", "\u2003"}) {
    const Issue got =
        issue("bug", "it crashed for Joaqu\u00edn" + std::string(space) + "P\u00e9rez");
    EXPECT_EQ(got.title, "[bug] it crashed for <hidden>") << space;
    EXPECT_NE(got.body.find("What happened\nit crashed for <hidden>\n"), std::string::npos)
        << got.body;
    EXPECT_EQ(got.body.find("Joaqu"), std::string::npos) << got.body;
  }
  // And the reason of a removal from the crash log takes no word of the name.
  test::DataFolder::write_file(crash_log(),
                               "unix time 1\nremoval summary: hung by Joaqu\u00edn P\u00e9rez\n");
  const Issue removed = issue("crash", "");
  EXPECT_EQ(removed.title, "[crash] device removed <hidden>");
  EXPECT_EQ(removed.body.find("Joaqu"), std::string::npos) << removed.body;
}

// The reason is redacted before it is cut to its 50 characters and to the title's 60: a name
// that the cut would split is hidden whole, in the title as in the body.
TEST_F(IssueTest, ACutReasonKeepsNoPartOfAPersonalValue) {
  data.fakes.env.vars["USERNAME"] = "J\u00f3zef";
  test::DataFolder::write_file(crash_log(), "unix time 1\nmorva: " + std::string(44, 'q') +
                                                " J\u00f3zef was here\nsecond line\n");
  const Issue got = issue("crash", "");
  EXPECT_EQ(got.title, "[crash] " + std::string(44, 'q') + " <hid\u2026");
  EXPECT_EQ(got.body.find("J\u00f3z"), std::string::npos) << got.body;
  EXPECT_NE(got.body.find("- morva: " + std::string(44, 'q') + " <hidden> was here"),
            std::string::npos)
      << got.body;
}

TEST_F(IssueTest, SummarySectionsAndAttachedReport) {
  test::DataFolder::write_file(
      crash_log(),
      "first\nsecond C:\\Users\\ana\\a\nhost GPU card; flights in the line 2\n"
      "minimal dump: saved\nfifth\n");
  const std::string zip = "BY MORVA Report 1800000000-0.zip";
  const Issue got = issue("crash", "", zip);
  for (const std::string& part : std::vector<std::string>{
           "## Informe del cierre / Close report\n- first\n- second C:\\Users\\<user>\\a\n- host "
           "GPU card; flights in the line 2",
           "- Dump: saved", "## Motor al cerrar / Engine at close\n- host GPU card",
           "\n\n- flights in the line 2\n\n",
           "## Informe adjunto / Attached report\n- " + zip +
               "\n- Arrastra el ZIP a esta incidencia / drag the ZIP onto this issue (cuenta "
               "gratuita en " +
               std::string(kForgeHost) + " / free account on " + std::string(kForgeHost) + ")"}) {
    EXPECT_NE(got.body.find(part), std::string::npos) << part << "\nin\n" << got.body;
  }
  EXPECT_EQ(got.body.find("recortado"), std::string::npos);
  // A name that is no report name is left out without an error.
  EXPECT_EQ(issue("crash", "", "report.zip").body.find("Attached report"), std::string::npos);
}

TEST_F(IssueTest, DropsTheLowestSectionsFirst) {
  // Non-ASCII letters count as their encoded bytes (9 each for "€").
  std::string flights;
  for (int i = 0; i < 600; ++i) flights += "\u20ac";
  test::DataFolder::write_file(crash_log(),
                               "panic\nsecond\nhost GPU card; flights: " + flights + "\n");
  const Issue got = issue("crash", flights);
  EXPECT_LE(got.link_bytes, kIssueLinkLimit);
  EXPECT_EQ(got.body.find("- flights: "), std::string::npos);
  EXPECT_NE(got.body.find("## Motor al cerrar / Engine at close"), std::string::npos);
  EXPECT_TRUE(got.body.ends_with("quality -\n\n" + std::string(kTrimNote))) << got.body;
}

TEST_F(IssueTest, DropOrderWithoutACrashSummary) {
  std::string profile;
  for (int i = 0; i < 100; ++i) profile += "\u20ac";
  data.write_config(R"({"amd_profile": ")" + profile + R"("})");
  // In the order they go: Mode, PC, the attached report, then the Last close notice (the same
  // rank as the attached report, added before it); a section goes only after all before it.
  const char* order[] = {"## Modo / Mode", "## Equipo / PC", "## Informe adjunto",
                         "## \u00daltimo cierre"};
  bool some_dropped = false;
  for (int n = 0; n <= 600; n += 20) {
    std::string note;
    for (int i = 0; i < n; ++i) note += "\U0001D11E";
    const Issue got = issue("bug", note, "BY MORVA Report 1-0.zip");
    EXPECT_LE(got.link_bytes, kIssueLinkLimit);
    bool gone_before = true;
    bool dropped = false;
    for (const char* section : order) {
      const bool gone = got.body.find(section) == std::string::npos;
      EXPECT_TRUE(gone_before || !gone) << n << ": " << section << " went before an earlier one";
      gone_before = gone;
      dropped = dropped || gone;
    }
    EXPECT_EQ(got.body.ends_with(kTrimNote), dropped) << n;
    some_dropped = some_dropped || dropped;
  }
  EXPECT_TRUE(some_dropped);
}

TEST_F(IssueTest, CutsWhenOnlyTheKeptSectionsRemain) {
  std::string euros;
  for (int i = 0; i < 600; ++i) euros += "\u20ac";
  test::DataFolder::write_file(crash_log(), "removal summary: a b c " + euros + "\n");
  const Issue got = issue("crash", euros);
  EXPECT_LE(got.link_bytes, kIssueLinkLimit);
  EXPECT_TRUE(got.body.ends_with("\u2026\n\n" + std::string(kTrimNote))) << got.body;
  EXPECT_TRUE(got.body.starts_with("## Qu\u00e9 pas\u00f3 / What happened\n\u20ac"));
  EXPECT_EQ(got.body.find("## Equipo / PC"), std::string::npos);
}

TEST_F(IssueTest, PerformanceIssues) {
  const Issue perf = issue("perf", "ignored note", "BY MORVA Report 1-0.zip");
  // Every leading "- " goes, also the one of the blank tag.
  EXPECT_EQ(perf.title, "[perf] (launcher 2.0.0, build -)");
  EXPECT_TRUE(perf.body.starts_with("## Version / Versi\u00f3n\n"));
  EXPECT_TRUE(
      perf.body.ends_with("\n- Informe adjunto / Attached report: BY MORVA Report 1-0.zip\n"));
  EXPECT_EQ(perf.body.find("ignored note"), std::string::npos);

  struct Case {
    std::string report;
    std::string title;
  };
  const Case cases[] = {
      {"one line", "[perf] "},
      {"## h\r\n- - v2 (x)\r\nrest", "[perf] v2 (x)"},
      {"## h\n-  two", "[perf]  two"},
  };
  for (const Case& c : cases) {
    auto link = perf_issue_link(c.report);
    ASSERT_TRUE(link);
    EXPECT_EQ(read_link(*link).title, c.title) << c.report;
  }
  EXPECT_EQ(perf_issue_link(std::string(8000, 'x')).error(), "the report is too long for a link");
}

TEST(IssueUrl, FormEncodesTheQuery) {
  EXPECT_EQ(issue_url("https://h.example/o/r", "a b", "*-._~é&\n").value(),
            "https://h.example/o/r/issues/new?title=a+b&body=*-._%7E%C3%A9%26%0A");
  EXPECT_FALSE(issue_url("not a url", "t", "b"));
}

}  // namespace
}  // namespace pm
