// The CardDAV queries through RunQuery against Radicale, on an address book
// of a few hundred generated vCards (UIDs halvorn-card-0001 upwards).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/query_run.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

TCredentials CardUser() {
  const TServerEnv& env = TServerEnv::Get();
  return {env.Value("card_user"), env.Value("card_password")};
}

// std::stoul throws when the environment file has no card_count, since Value then returns an empty
// string.
std::size_t CardCount() { return std::stoul(TServerEnv::Get().Value("card_count")); }

// %04zu pads to at least four digits, so card 7 gives "UID:halvorn-card-0007". Up to 9999 cards no
// UID is the start of another; with 10000, the search for 1000 would also find 10000.
std::string CardUid(std::size_t n) {
  char uid[32];
  std::snprintf(uid, sizeof uid, "UID:halvorn-card-%04zu", n);
  return uid;
}

TEST_F(RadicaleTest, ReportDownloadsEveryVCard) {
  const TCredentials user = CardUser();
  const TQueryOutcome out = Query(BookUrl(), 9, &user);
  ASSERT_EQ(out.StatusCode, 207u);
  const std::string body = out.Body();
  const std::size_t cards = CardCount();
  // Without a sizeable book the counts below would prove little: with 0 cards they would hold for
  // an empty body.
  ASSERT_GT(cards, 100u);
  EXPECT_EQ(CountOf(body, "BEGIN:VCARD"), cards);
  EXPECT_EQ(CountOf(body, "END:VCARD"), cards);
  // Wrong cards are tallied and checked once, so a broken download gives one failure and not
  // hundreds. A card that comes twice counts as wrong too.
  std::size_t missing = 0;
  for (std::size_t n = 1; n <= cards; ++n) {
    if (CountOf(body, CardUid(n)) != 1) ++missing;
  }
  EXPECT_EQ(missing, 0u);
  // The number after the last must be absent, which shows that card_count matches the book.
  EXPECT_EQ(CountOf(body, CardUid(cards + 1)), 0u);
  // Over http Basic goes out only when asked for: 401, then the answer.
  EXPECT_EQ(out.StatusLines(), 2u);
}

TEST_F(RadicaleTest, AddressBookPropertiesNameTheBook) {
  const TCredentials user = CardUser();
  const TQueryOutcome out = Query(BookUrl(), 8, &user);
  ASSERT_EQ(out.StatusCode, 207u);
  const std::string body = out.Body();
  EXPECT_EQ(CountOf(body, "<response>"), 1u);  // Depth 0: the book alone
  EXPECT_NE(body.find("Halvorn test address book"), std::string::npos);
  EXPECT_EQ(CountOf(body, "BEGIN:VCARD"), 0u);
}

TEST_F(RadicaleTest, WebDavListingsOfTheBook) {
  const TCredentials user = CardUser();
  const std::size_t cards = CardCount();
  struct TCase {
    std::uint16_t QueryIndex;
    std::size_t Responses;
  };
  // Queries 2 and 5 must list the book alone, 3 and 6 the book and its cards: 300 cards make 301
  // responses.
  for (const TCase& c : {TCase{2, 1}, TCase{3, cards + 1}, TCase{5, 1}, TCase{6, cards + 1}}) {
    SCOPED_TRACE("query " + std::to_string(c.QueryIndex));
    const TQueryOutcome out = Query(BookUrl(), c.QueryIndex, &user);
    EXPECT_EQ(out.StatusCode, 207u);
    EXPECT_EQ(CountOf(out.Body(), "<response>"), c.Responses);
  }
}

TEST_F(RadicaleTest, OptionsOffersAddressBooks) {
  const TQueryOutcome out = Query(Url("/"), 1);
  EXPECT_EQ(out.StatusCode, 200u);
  EXPECT_NE(out.HeaderValue("DAV").find("addressbook"), std::string::npos);
  EXPECT_NE(out.HeaderValue("Allow").find("REPORT"), std::string::npos);
}

TEST_F(RadicaleTest, WrongOrMissingCredentialsAreRefused) {
  const TCredentials user = CardUser();
  // No credentials and empty ones are different cases: nullopt becomes a null pointer and leaves
  // AuthEnabled untouched, while two empty strings still switch it on.
  const std::vector<std::pair<const char*, std::optional<TCredentials>>> cases = {
      {"authentication off", std::nullopt},
      {"wrong password", TCredentials{user.Username, "card"}},
      {"unknown user", TCredentials{"someone", user.Password}},
      {"empty user and password", TCredentials{"", ""}},
  };
  for (const auto& [name, credentials] : cases) {
    SCOPED_TRACE(name);
    // The pointer leads into the element of cases, which outlives the call.
    const TQueryOutcome out = Query(BookUrl(), 9, credentials ? &*credentials : nullptr);
    EXPECT_EQ(out.StatusCode, 401u);
    // Radicale challenges with Basic only; a refused retry leaves the first 401.
    EXPECT_EQ(out.StatusLines(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; a missing
    // header gives an empty value and fails it.
    EXPECT_EQ(out.HeaderValue("WWW-Authenticate").rfind("Basic ", 0), 0u);
    EXPECT_EQ(CountOf(out.Body(), "BEGIN:VCARD"), 0u);
  }
}

}  // namespace
}  // namespace halvorn::integration
