// PROPPATCH of dead properties on a resource of the scratch collection:
// set in two namespaces and in none, values with markup and with characters
// outside the BMP, replaced, removed, and an update that must fail as a
// whole. Each is read back with PROPFIND.
#include "servercheck/check_run.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

// A second namespace of our own.
constexpr std::string_view kOtherNs = "urn:x-halvorn:check:other";

// A dead property as it is set and as the reader gives it back.
struct TDeadProperty {
  std::string_view Ns;
  std::string_view Local;
  std::string_view Xml;    // the element set, with its value
  std::string_view Empty;  // the element asked for
  std::string_view Text;   // its text as read back
  // The elements within, each "namespace|local" and its attributes as
  // " name=value", in document order.
  std::vector<std::string_view> Elements = {};
  std::string Name() const { return QName(Ns, Local); }
};

const TDeadProperty kPlain{kCheckNs, "plain", "<H:plain>a plain value</H:plain>", "<H:plain/>", "a plain value"};
const TDeadProperty kOther{kOtherNs, "other", "<O:other>in another namespace</O:other>", "<O:other/>",
                           "in another namespace"};
const TDeadProperty kNullNs{"", "unqualified", "<unqualified xmlns=\"\">in no namespace</unqualified>",
                            "<unqualified xmlns=\"\"/>", "in no namespace"};
const TDeadProperty kMarkup{
    kCheckNs,
    "markup",
    "<H:markup><H:part kind=\"first\">one &lt;two&gt; &amp; three</H:part>"
    "<H:part><H:inner>four</H:inner></H:part></H:markup>",
    "<H:markup/>",
    "one <two> & threefour",
    {"urn:x-halvorn:check|part kind=first", "urn:x-halvorn:check|part", "urn:x-halvorn:check|inner"}};
// U+1F600 and U+1D11E: four bytes each in UTF-8, a surrogate pair in UTF-16.
const TDeadProperty kAstral{kCheckNs, "astral", "<H:astral>\xf0\x9f\x98\x80 and \xf0\x9d\x84\x9e</H:astral>",
                            "<H:astral/>", "\xf0\x9f\x98\x80 and \xf0\x9d\x84\x9e"};
const TDeadProperty kReplaced{kCheckNs, "plain", "<H:plain>a value that replaces the first</H:plain>", "<H:plain/>",
                              "a value that replaces the first"};
const TDeadProperty kDoomed{kCheckNs, "doomed", "<H:doomed>must not be kept</H:doomed>", "<H:doomed/>",
                            "must not be kept"};

constexpr const char* kSetRule = "RFC 4918 sections 9.2 and 9.2.1";

std::string Namespaces() {
  return " xmlns:D=\"DAV:\" xmlns:H=\"" + std::string(kCheckNs) + "\" xmlns:O=\"" + std::string(kOtherNs) + "\"";
}

std::string UpdateBody(std::string_view instruction, std::string_view props) {
  return std::string(kXmlHead) + "<D:propertyupdate" + Namespaces() + "><D:" + std::string(instruction) + "><D:prop>" +
         std::string(props) + "</D:prop></D:" + std::string(instruction) + "></D:propertyupdate>\r\n";
}

std::string ReadBody(std::span<const TDeadProperty* const> props) {
  std::string inner;
  for (const TDeadProperty* p : props) inner += p->Empty;
  return std::string(kXmlHead) + "<D:propfind" + Namespaces() + "><D:prop>" + inner + "</D:prop></D:propfind>\r\n";
}

// The name in Clark's notation: "{urn:x}local", "{}local" in no namespace.
std::string Shown(const TDeadProperty& p) { return "{" + std::string(p.Ns) + "}" + std::string(p.Local); }

std::vector<std::string> ElementsOf(const TPropfindProperty& p) {
  std::vector<std::string> out;
  for (const TPropfindElement& e : p.Elements) {
    std::string element = e.Name;
    for (const auto& [name, value] : e.Attributes) element += " " + name + "=" + value;
    out.push_back(std::move(element));
  }
  return out;
}

// The status the PROPPATCH's 207 gives the property; 0 when it names none.
int StatusOf(const TFetch& f, const std::string& url, const TDeadProperty& p) {
  if (const TPropfindResponse* r = ResponseFor(f, url))
    for (const TPropfindProperty& property : r->Properties)
      if (property.Name == p.Name()) return property.Status;
  return 0;
}

// Why the PROPPATCH's answer does not say each property was done; none
// when it does. A 2xx without a multistatus says nothing per property: the
// words for it go to `note`, and the PROPFIND after it decides.
std::optional<TVerdict> UpdateProblem(TCheckRun& run, const TFetch& f, const std::string& url,
                                      std::span<const TDeadProperty* const> props, std::string& note) {
  if (std::optional<TVerdict> p = run.AnswerProblem(f)) return p;
  const std::string came = "PROPPATCH answers " + Code(f.Status());
  if (f.Status() == 405 || f.Status() == 501)
    return Fail(came + ": expected 207 Multi-Status; a server of DAV class 1 takes PROPPATCH",
                "RFC 4918 sections 9.2 and 18.1");
  if (f.Status() != 207) {
    if (!Success(f.Status())) return Fail(came + ": expected 207 Multi-Status", kSetRule);
    note = came + " without a multistatus: expected 207 with each property's status";
    return std::nullopt;
  }
  if (std::optional<TVerdict> p = run.ListingProblem(f, kSetRule)) return p;
  for (const TDeadProperty* p : props) {
    const int status = StatusOf(f, url, *p);
    if (status < 200 || status > 299)
      return Fail(came + " with " + Shown(*p) + (status == 0 ? " left out" : " at " + std::to_string(status)) +
                      ": expected 200 for each property",
                  kSetRule);
  }
  return std::nullopt;
}

// Why the PROPFIND does not give back each property as set (or, with
// `gone`, gives one back); none when it reads as it should.
std::optional<TVerdict> ReadBackProblem(TCheckRun& run, const TFetch& f, const std::string& url,
                                        std::span<const TDeadProperty* const> props, bool gone) {
  constexpr const char* kRule = "RFC 4918 sections 9.1 and 9.2";
  if (std::optional<TVerdict> p = run.ListingProblem(f, kRule)) return p;
  const TPropfindResponse* r = ResponseFor(f, url);
  if (r == nullptr) return Fail(f.Question + " answers 207 with no response for the resource", kRule);
  for (const TDeadProperty* p : props) {
    const TPropfindProperty* got = r->Found(p->Name());
    if (gone) {
      if (got != nullptr)
        return Fail(
            f.Question + " still gives " + Shown(*p) + " as " + Quoted(got->Text) + ": expected no such property",
            kRule);
      continue;
    }
    if (got == nullptr)
      return Fail(f.Question + " does not give " + Shown(*p) + ": expected the value the PROPPATCH set", kRule);
    if (got->Text != p->Text)
      return Fail(
          f.Question + " gives " + Shown(*p) + " with the text " + Quoted(got->Text) + ": expected " + Quoted(p->Text),
          kRule);
    const std::vector<std::string> elements = ElementsOf(*got);
    if (!std::ranges::equal(elements, p->Elements)) {
      std::string listed;
      for (const std::string& e : elements) listed += (listed.empty() ? "" : ", ") + e;
      return Fail(f.Question + " gives " + Shown(*p) + " with the elements [" + listed + "]: expected the " +
                      std::to_string(p->Elements.size()) + " elements set, by name and attribute",
                  kRule);
    }
  }
  return std::nullopt;
}

}  // namespace

void PropertyWriteChecks(TCheckRun& run) {
  if (!run.ReadyToWrite("proppatch")) return;
  const std::string target = run.Scratch() + "properties.txt";
  const TFetch& made = run.Send("PUT", target, {}, "a resource for dead properties\n", "text/plain; charset=utf-8");
  if (!Success(made.Status())) {
    run.ReportGroup("proppatch", NotApplicable("PUT made no resource to set properties on"), {&made});
    return;
  }
  const auto read = [&](std::span<const TDeadProperty* const> props) -> const TFetch& {
    return run.Send("PROPFIND", target, {"Depth: 0"}, ReadBody(props), "application/xml; charset=utf-8");
  };
  // One update and its read back; true when both were as they should be.
  const auto update = [&](std::string_view id, std::string_view instruction,
                          std::span<const TDeadProperty* const> props, std::string_view what) {
    std::string xml;
    for (const TDeadProperty* p : props) xml += instruction == "remove" ? p->Empty : p->Xml;
    const TFetch& f = run.Send("PROPPATCH", target, {}, UpdateBody(instruction, xml), "application/xml; charset=utf-8");
    const TFetch& back = read(props);
    std::string note;
    TVerdict v;
    if (std::optional<TVerdict> p = UpdateProblem(run, f, target, props, note))
      v = *p;
    else if (std::optional<TVerdict> p = ReadBackProblem(run, back, target, props, instruction == "remove"))
      v = *p;
    else if (!note.empty())
      v = Warn(note + "; " + back.Question + " then reads " + std::string(what), kSetRule);
    else
      v = Ok(
          "PROPPATCH answers 207 with 200 for each property, and " + back.Question + " then reads " + std::string(what),
          kSetRule);
    const bool done = v.Level != TVerdictLevel::Failure;
    run.Report(id, target, std::move(v), {&made, &f, &back});
    return std::pair{done, &f};
  };

  const TDeadProperty* two[] = {&kPlain, &kOther};
  const auto [set, first] = update("webdav.proppatch.set", "set", two, "each in its namespace with its value");
  // A server without PROPPATCH: the first says so, the others rest on it.
  if (first->Status() == 405 || first->Status() == 501) {
    for (const TCheckInfo& check : CheckCatalogue())
      if (CheckGroup(check.Id) == "proppatch" && check.Id != "webdav.proppatch.set")
        run.Report(check.Id, target,
                   NotApplicable("PROPPATCH answers " + Code(first->Status()) + " (webdav.proppatch.set)"),
                   {&made, first});
    return;
  }
  const TDeadProperty* nullNs[] = {&kNullNs};
  update("webdav.proppatch.null-namespace", "set", nullNs, "the property in no namespace with its value");
  const TDeadProperty* markup[] = {&kMarkup};
  update("webdav.proppatch.markup", "set", markup, "the elements, their attribute and the escaped < & > as set");
  const TDeadProperty* astral[] = {&kAstral};
  update("webdav.proppatch.non-bmp", "set", astral, "the characters outside the BMP as set");
  const TDeadProperty* replaced[] = {&kReplaced};
  if (set) {
    update("webdav.proppatch.replace", "set", replaced, "the new value");
    update("webdav.proppatch.remove", "remove", two, "neither of them");
  } else {
    for (const char* id : {"webdav.proppatch.replace", "webdav.proppatch.remove"})
      run.Report(id, target, NotApplicable("no property was set to change (webdav.proppatch.set)"), {&made});
  }

  // A protected live property beside a dead one: the update fails as a
  // whole, and the dead one is not kept.
  const TFetch& f = run.Send("PROPPATCH", target, {},
                             UpdateBody("set", std::string(kDoomed.Xml) + "<D:getetag>\"halvorn\"</D:getetag>"),
                             "application/xml; charset=utf-8");
  const TDeadProperty* doomed[] = {&kDoomed};
  const TFetch& back = read(doomed);
  constexpr const char* kRule = "RFC 4918 sections 9.2 and 9.2.1";
  TVerdict v;
  const std::string came =
      "PROPPATCH of " + Shown(kDoomed) + " with the protected DAV:getetag answers " + Code(f.Status());
  const TDeadProperty etag{kDavNs, "getetag", "", "", ""};
  if (std::optional<TVerdict> p = run.AnswerProblem(f)) {
    v = *p;
  } else if (Success(f.Status()) && f.Status() != 207) {
    v = Fail(came + ": expected 207 with 403 or 409 for DAV:getetag and 424 for the other", kRule);
  } else if (std::optional<TVerdict> p = ReadBackProblem(run, back, target, doomed, true)) {
    v = Fail(came + " but " + p->Text + ": the update must fail as a whole", kRule);
  } else if (f.Status() != 207) {
    v = Warn(came + " and keeps nothing: expected 207 with each property's status", kRule);
  } else if (std::optional<TVerdict> p = run.ListingProblem(f, kRule)) {
    v = *p;
  } else {
    const int live = StatusOf(f, target, etag);
    const int dead = StatusOf(f, target, kDoomed);
    const std::string statuses =
        " with " + std::to_string(live) + " for DAV:getetag and " + std::to_string(dead) + " for " + Shown(kDoomed);
    if ((live >= 200 && live < 300) || (dead >= 200 && dead < 300) || live == 0 || dead == 0)
      v = Fail(came + statuses + ": expected 403 or 409 for DAV:getetag and 424 for the other", kRule);
    else if (dead != 424 || (live != 403 && live != 409))
      v = Warn(came + statuses + " and keeps nothing: expected 403 or 409 and 424", kRule);
    else
      v = Ok(came + statuses + ", and " + back.Question + " then gives no " + Shown(kDoomed), kRule);
  }
  run.Report("webdav.proppatch.atomic", target, std::move(v), {&made, &f, &back});
}

}  // namespace halvorn::checks
