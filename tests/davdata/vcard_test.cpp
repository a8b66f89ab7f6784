// The vCard reader on good and broken cards, each broken one with the words
// and the line a user is shown, and the compare's tolerance of what a server
// may rewrite against what it must keep.
#include "davdata/vcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorn {
namespace {

std::string Card(const std::string& version, const std::string& body) {
  return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

TEST(VCardRead, ReadsGroupsParametersQuotesAndFolds) {
  // The text mixes lower-case names, a group, a quoted parameter, folds by blank and by tab, and a
  // bare parameter, so that each reading is tested with the others around it.
  const TVCardRead r = ReadVCards(
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "N:Doe;Jane;;;\r\n"
      "fn:Jane\r\n"
      " t Doe\r\n"
      "item1.EMAIL;type=INTERNET,pref;X-LABEL=\"a;b:c,d\":jane@example.org\r\n"
      "NOTE:one\r\n"
      "\ttwo\r\n"
      " three\r\n"
      "TEL;HOME:+1 555\r\n"
      "END:VCARD\r\n");
  ASSERT_TRUE(r.Ok()) << r.Error;
  ASSERT_EQ(r.Cards.size(), 1u);
  const TVCard& card = r.Cards[0];
  EXPECT_EQ(card.Version, "3.0");
  EXPECT_EQ(card.BeginLine, 1u);
  EXPECT_EQ(card.EndLine, 11u);
  // VERSION counts as a property while BEGIN and END do not: VERSION, N, FN, EMAIL, NOTE, TEL. The
  // indexes used below follow that order.
  ASSERT_EQ(card.Properties.size(), 6u);
  const TContentLine& fn = card.Properties[2];
  // Names come out in upper case, so callers can compare them directly; the spelling as sent
  // survives in Raw.
  EXPECT_EQ(fn.Name, "FN");
  EXPECT_EQ(fn.Value, "Janet Doe");  // one blank taken per fold, the rest kept
  EXPECT_EQ(fn.Line, 4u);
  // Raw keeps the inner fold but not the line end that closes the property.
  EXPECT_EQ(fn.Raw, "fn:Jane\r\n t Doe");
  const TContentLine& email = card.Properties[3];
  EXPECT_EQ(email.Group, "item1");
  EXPECT_EQ(email.Line, 6u);
  EXPECT_EQ(email.Value, "jane@example.org");
  ASSERT_EQ(email.Params.size(), 2u);
  // The parameter's name is put in upper case, but its values keep their case and are split at the
  // comma.
  EXPECT_EQ(email.Params[0], (TContentParam{"TYPE", {"INTERNET", "pref"}}));
  // Inside quotes ';', ':' and ',' separate nothing: the value stays one piece, and the quotes
  // themselves are dropped.
  EXPECT_EQ(email.Params[1], (TContentParam{"X-LABEL", {"a;b:c,d"}}));
  // A tab opens a continuation just as a blank does, and either is removed, which leaves no gap
  // between the joined pieces.
  EXPECT_EQ(card.Properties[4].Value, "onetwothree");
  EXPECT_EQ(card.Properties[4].Line, 7u);
  // vCard 2.1's bare type, read as TYPE, with a warning on its line.
  EXPECT_EQ(card.Properties[5].Params[0], (TContentParam{"TYPE", {"HOME"}}));
  EXPECT_EQ(r.Warnings, std::vector<std::string>{"line 10: the parameter HOME of TEL has no '=': read as TYPE=HOME"});
}

TEST(VCardRead, LenientReadingsAreWarnings) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::size_t Cards;
    std::vector<std::string> Warnings;
  };
  const TCase cases[] = {
      {"clean 4.0", Card("4.0", "FN:A\r\n"), 1, {}},
      {"two cards, a blank line between",
       Card("4.0", "FN:A\r\n") + "\r\n" + Card("3.0", "N:B;;;;\r\nFN:B\r\n"),
       2,
       {"line 5: an empty line, skipped"}},
      {"LF alone from line 2 on",
       "BEGIN:VCARD\r\nVERSION:4.0\nFN:A\nEND:VCARD\n",
       1,
       {"line 2: lines end in LF alone, not CR LF; read as if they did"}},
      {"no final line end",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nEND:VCARD",
       1,
       {"line 4: the last line has no line end"}},
      {"4.0 with VERSION late",
       "BEGIN:VCARD\r\nFN:A\r\nVERSION:4.0\r\nEND:VCARD\r\n",
       1,
       {"line 1: VERSION does not follow BEGIN:VCARD at once, as vCard 4.0 wants"}},
      {"3.0 with VERSION late", "BEGIN:VCARD\r\nFN:A\r\nN:A;;;;\r\nVERSION:3.0\r\nEND:VCARD\r\n", 1, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVCardRead r = ReadVCards(c.Text);
    EXPECT_TRUE(r.Ok()) << r.Error;
    EXPECT_EQ(r.Cards.size(), c.Cards);
    // The full list is compared, so an additional warning fails the case as surely as a missing
    // one.
    EXPECT_EQ(r.Warnings, c.Warnings);
  }
}

TEST(VCardRead, BrokenCardsNameTheirLine) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Error;
  };
  const TCase cases[] = {
      {"empty", "", "line 1: no text, no vCard"},
      {"blank lines only", "\r\n\r\n", "line 1: no vCard (no BEGIN:VCARD)"},
      {"4.0 without FN", Card("4.0", "N:A;;;;\r\n"),
       "line 4: the vCard of lines 1 to 4 has no FN, which vCard 4.0 requires"},
      {"3.0 without N", Card("3.0", "FN:A\r\n"),
       "line 4: the vCard of lines 1 to 4 has no N, which vCard 3.0 requires"},
      {"3.0 without FN", Card("3.0", "N:A;;;;\r\n"),
       "line 4: the vCard of lines 1 to 4 has no FN, which vCard 3.0 requires"},
      {"no VERSION", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n", "line 3: the vCard of lines 1 to 3 has no VERSION"},
      {"version 2.1", Card("2.1", "FN:A\r\nN:A;;;;\r\n"), "line 2: VERSION 2.1 is neither 3.0 nor 4.0"},
      {"two versions", Card("4.0", "VERSION:4.0\r\nFN:A\r\n"), "line 3: a second VERSION in the vCard begun on line 1"},
      {"no END", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\n", "line 3: the vCard begun on line 1 ends without END:VCARD"},
      {"a card inside a card", "BEGIN:VCARD\r\nVERSION:4.0\r\nBEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nEND:VCARD\r\n",
       "line 3: BEGIN:VCARD inside the vCard begun on line 1"},
      {"another END", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nEND:VCALENDAR\r\n",
       "line 4: END:VCALENDAR where the vCard begun on line 1 needs END:VCARD"},
      {"END first", "END:VCARD\r\n", "line 1: END:VCARD without a BEGIN:VCARD before it"},
      {"text after the card", Card("4.0", "FN:A\r\n") + "FN:B\r\n", "line 5: FN:B outside a vCard"},
      {"no colon", Card("4.0", "FN:A\r\nNOTE\r\n"), "line 4: no ':' before the value of NOTE"},
      {"blank after the name", Card("4.0", "FN A\r\n"),
       "line 3: the byte 0x20 after the property name FN, where ';' or ':' belongs"},
      {"no name", Card("4.0", "FN:A\r\n:value\r\n"),
       "line 4: a content line that begins with ':', not a property name"},
      {"group without a name", Card("4.0", "FN:A\r\nitem1.:x\r\n"),
       "line 4: the group item1 has no property name after it"},
      {"unclosed quote", Card("4.0", "FN:A\r\nEMAIL;TYPE=\"work:a@example.org\r\n"),
       "line 4: the quoted value of the parameter TYPE of EMAIL is never closed"},
      {"quote inside a value", Card("4.0", "FN:A\r\nEMAIL;TYPE=wo\"rk:a@example.org\r\n"),
       "line 4: a quote inside the unquoted value of the parameter TYPE of EMAIL"},
      {"empty parameter name", Card("4.0", "FN:A\r\nTEL;=x:1\r\n"),
       "line 4: an empty parameter name in TEL ('=' after ';')"},
      {"text after a quoted value", Card("4.0", "FN:A\r\nTEL;TYPE=\"a\"b:1\r\n"),
       "line 4: 'b' after the value of the parameter TYPE of TEL"},
      {"a fold first", " FN:A\r\n", "line 1: a folded continuation with no content line before it"},
      {"a control byte on a folded line",
       Card("4.0",
            "FN:A\r\nNOTE:ab\r\n c\x01"
            "d\r\n"),
       "line 4: the byte 0x01 in the value of NOTE"},
      {"a lone CR", Card("4.0", "FN:A\rNOTE:x\r\n"), "line 3: the byte 0x0D in the value of FN"},
      {"a NUL", Card("4.0", std::string("FN:A\0B\r\n", 8)), "line 3: the byte 0x00 in the value of FN"},
      {"lines counted past LF alone", "BEGIN:VCARD\nVERSION:4.0\nFN:A\n\nX-Y\n",
       "line 5: no ':' before the value of X-Y"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVCardRead r = ReadVCards(c.Text);
    EXPECT_EQ(r.Error, c.Error);
    // Nothing is handed out after an error, not even a card that was complete before it, as in
    // "text after the card".
    EXPECT_TRUE(r.Cards.empty());
  }
}

TEST(VCardBuild, TestCardsReadBackWithTheirUid) {
  for (const char* version : {"3.0", "4.0"}) {
    SCOPED_TRACE(version);
    // The ';' in the UID is there to make the builder escape it.
    const TVCardRead r = ReadVCards(BuildTestVCard(version, "halvorn-check-1a2b;x"));
    ASSERT_TRUE(r.Ok()) << r.Error;
    EXPECT_TRUE(r.Warnings.empty());
    ASSERT_EQ(r.Cards.size(), 1u);
    EXPECT_EQ(r.Cards[0].Version, version);
    // The value is searched for with its backslash: the reader hands out values as they are
    // written and does not undo the escape.
    bool uid = false;
    for (const TContentLine& p : r.Cards[0].Properties)
      uid = uid || (p.Name == "UID" && p.Value == "halvorn-check-1a2b\\;x");
    EXPECT_TRUE(uid);
  }
  // A UID cannot break its line.
  EXPECT_EQ(ReadVCards(BuildTestVCard("4.0", "a\r\nFN:b")).Cards.at(0).Properties.size(), 6u);
}

// Takes the first card of a text. If the read failed, the failure is recorded and an empty card
// returned, so that indexing an empty list cannot crash the remaining tests.
TVCard One(const std::string& text) {
  TVCardRead r = ReadVCards(text);
  EXPECT_TRUE(r.Ok()) << r.Error;
  return r.Cards.empty() ? TVCard{} : r.Cards[0];
}

// Lines as the tests below name them: UID on 3, FN on 4, the two EMAILs on 5 and 6, TEL on 7, NOTE
// on 8.
const std::string kSent = Card("4.0",
                               "UID:u1\r\n"
                               "FN:Jane Doe\r\n"
                               "EMAIL;TYPE=work:jane@example.org\r\n"
                               "EMAIL;TYPE=home:jd@example.org\r\n"
                               "TEL;TYPE=work,voice;VALUE=uri:tel:+1-555-0100\r\n"
                               "NOTE:a long note that a server may fold\r\n");

TEST(VCardCompare, ReorderRefoldAndParameterSpellingAreTolerated) {
  // TEL differs most: its name is in lower case, VALUE comes before TYPE, and TYPE=work,voice is
  // spelled as two parameters in another order and case. The home EMAIL gains quotes around its
  // TYPE, and NOTE gains a fold.
  const TVCard got =
      One("BEGIN:VCARD\r\n"
          "VERSION:4.0\r\n"
          "NOTE:a long note that a ser\r\n"
          " ver may fold\r\n"
          "tel;value=uri;type=VOICE;type=Work:tel:+1-555-0100\r\n"
          "EMAIL;TYPE=\"home\":jd@example.org\r\n"
          "FN:Jane Doe\r\n"
          "EMAIL;TYPE=work:jane@example.org\r\n"
          "UID:u1\r\n"
          "REV:20270103T093000Z\r\n"
          "END:VCARD\r\n");
  const TPropertyCompare c = CompareVCards(One(kSent), got);
  // A property the server added does not spoil equality; it is just reported in Added, with its
  // line in the returned card.
  EXPECT_TRUE(c.EqualInProperties());
  EXPECT_TRUE(c.Lost.empty());
  EXPECT_TRUE(c.Changed.empty());
  EXPECT_EQ(c.Added, std::vector<std::string>{"line 10: REV:20270103T093000Z"});
  EXPECT_TRUE(c.Reordered);
  EXPECT_TRUE(c.Refolded);

  // A card compared with itself shows that the two flags answer to real differences and are not
  // simply set each time.
  const TPropertyCompare same = CompareVCards(One(kSent), One(kSent));
  EXPECT_TRUE(same.EqualInProperties());
  EXPECT_TRUE(same.Added.empty());
  EXPECT_FALSE(same.Reordered);
  EXPECT_FALSE(same.Refolded);
}

TEST(VCardCompare, LostAndChangedPropertiesAreNamed) {
  struct TCase {
    const char* Name;
    std::string From;  // a line of kSent
    std::string To;    // what the server gave in its place ("" : nothing)
    std::vector<std::string> Lost;
    std::vector<std::string> Changed;
  };
  // The two EMAILs test the pairing: the altered home address must be matched with its old form,
  // not with the untouched work address. Case matters in a value such as FN, although it does not
  // in TYPE. Each replacement stays in place, so a changed line has the same number on both sides.
  const TCase cases[] = {
      {"a lost EMAIL", "EMAIL;TYPE=home:jd@example.org\r\n", "", {"line 6: EMAIL;TYPE=home:jd@example.org"}, {}},
      {"one of two EMAILs changed",
       "EMAIL;TYPE=home:jd@example.org\r\n",
       "EMAIL;TYPE=home:jd@example.com\r\n",
       {},
       {"line 6: EMAIL;TYPE=home:jd@example.org came back as EMAIL;TYPE=home:jd@example.com (line 6)"}},
      {"a parameter lost",
       "TEL;TYPE=work,voice;VALUE=uri:tel:+1-555-0100\r\n",
       "TEL;TYPE=work,voice:tel:+1-555-0100\r\n",
       {},
       {"line 7: TEL;TYPE=work,voice;VALUE=uri:tel:+1-555-0100 came back as TEL;TYPE=work,voice:tel:+1-555-0100 (line "
        "7)"}},
      {"a value's case changed",
       "FN:Jane Doe\r\n",
       "FN:jane doe\r\n",
       {},
       {"line 4: FN:Jane Doe came back as FN:jane doe (line 4)"}},
      {"the UID lost", "UID:u1\r\n", "", {"line 3: UID:u1"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string got = kSent;
    // Without this check, a From that no longer occurs in kSent would make replace() throw for its
    // position instead of failing with a clear message.
    ASSERT_NE(got.find(c.From), std::string::npos);
    got.replace(got.find(c.From), c.From.size(), c.To);
    const TPropertyCompare compare = CompareVCards(One(kSent), One(got));
    EXPECT_FALSE(compare.EqualInProperties());
    EXPECT_EQ(compare.Lost, c.Lost);
    EXPECT_EQ(compare.Changed, c.Changed);
    // A changed property must not show up a second time as an added one.
    EXPECT_TRUE(compare.Added.empty());
  }
}

}  // namespace
}  // namespace halvorn
