// Top-level navigations as a user makes them: a typed URL, a followed link, a fragment, back
// and forward, a redirect chain, pages that fail to load, and reloads, which log nothing.
#include "scenario.h"

namespace vl::e2e {
namespace {

using NavigationTest = Scenario;

TEST_F(NavigationTest, TypedUrlsAreLoggedAndTheStartPageIsNot) {
  // The start page the program opened the browser on is not a record.
  EXPECT_EQ(copyLog().value_or(""), "");

  page("/typed.html", "Typed", "typed");
  typeUrl(url("/typed.html"));
  navigated(url("/typed.html"));
  expectLog("typing a URL");

  // The address bar's own encoding of a query with spaces and a non-ASCII escape.
  page("/query", "Query", "query");
  typeUrl(url("/query?q=a b&c=%ED%95%9C"));
  navigated(url("/query?q=a%20b&c=%ED%95%9C"));
  expectLog("typing a URL with a query");
  EXPECT_EQ(server_.requestsFor("/query").size(), 1u);
  expectLogStays("the second page loaded");
}

TEST_F(NavigationTest, FollowedLinksAndFragmentsAreLogged) {
  page("/links.html", "Links",
       std::string("<a href=\"/next.html\" style=\"") + kUpperBlock +
           "\">next</a>"
           "<a href=\"#part\" style=\"" +
           kLowerBlock + "\">part</a><div id=part style=\"margin-top:200vh\">x</div>");
  page("/next.html", "Next", std::string("<a href=\"/links.html\" style=\"") + kWholeBlock + "\">back to links</a>");
  typeUrl(url("/links.html"));
  navigated(url("/links.html"));
  expectLog("typing the links page");
  waitLoaded("/links.html");

  clickPage(kLeftX, kUpperY);
  navigated(url("/next.html"));
  expectLog("clicking a link");
  waitLoaded("/next.html");

  clickPage(kLeftX, kMiddleY);
  navigated(url("/links.html"));
  expectLog("clicking the link back");
  waitLoaded("/links.html", 2);

  // A place in the same document: a navigation of its own, with its fragment.
  clickPage(kLeftX, kLowerY);
  navigated(url("/links.html#part"));
  expectLog("clicking a link to a fragment");
  expectLogStays("the fragment");
}

TEST_F(NavigationTest, BackAndForwardAreNavigations) {
  page("/one.html", "One", std::string("<a href=\"/two.html\" style=\"") + kWholeBlock + "\">two</a>");
  page("/two.html", "Two", "two");
  typeUrl(url("/one.html"));
  navigated(url("/one.html"));
  expectLog("typing the first page");
  waitLoaded("/one.html");
  clickPage(kLeftX, kMiddleY);
  navigated(url("/two.html"));
  expectLog("following its link");
  waitLoaded("/two.html");

  browserKeys({"alt+Left"});
  navigated(url("/one.html"));
  expectLog("going back");
  browserKeys({"alt+Right"});
  navigated(url("/two.html"));
  expectLog("going forward");
  browserKeys({"alt+Left"});
  navigated(url("/one.html"));
  expectLog("going back again");
  expectLogStays("back and forward");
}

TEST_F(NavigationTest, ARedirectChainIsOneRecordWithTheUrlAskedFor) {
  auto redirect = [](int status, std::string to) {
    return [status, to](const Server::Request&) {
      Server::Response r;
      r.status = status;
      r.headers = {{"Location", to}};
      r.body = "moved";
      return r;
    };
  };
  server_.route("/r1", redirect(302, "/r2"));
  server_.route("/r2", redirect(301, url("/r3", "localhost")));  // on to another site
  server_.route("/r3", redirect(307, url("/final.html")));
  page("/final.html", "Final", "final");
  page("/start.html", "Redirects", std::string("<a href=\"/r1\" style=\"") + kWholeBlock + "\">redirects</a>");
  typeUrl(url("/start.html"));
  navigated(url("/start.html"));
  expectLog("typing the start");
  waitLoaded("/start.html");

  clickPage(kLeftX, kMiddleY);
  waitLoaded("/final.html");
  navigated(url("/r1"));
  expectLog("a link through three redirects");
  EXPECT_EQ(server_.requestsFor("/r2").size(), 1u);
  EXPECT_EQ(server_.requestsFor("/r3").size(), 1u);
  expectLogStays("the redirects");

  // Typed, the same.
  typeUrl(url("/r2"));
  waitLoaded("/final.html", 2);
  navigated(url("/r2"));
  expectLog("typing a redirecting URL");
}

TEST_F(NavigationTest, PagesThatFailToLoadAreLoggedAsAnyOther) {
  // Nothing listens on the port: the browser shows its error page.
  const std::string refused = "http://127.0.0.1:" + std::to_string(vl::test::closedPort()) + "/nowhere.html";
  typeUrl(refused);
  navigated(refused);
  expectLog("a refused connection");

  // No document at all: the browser stays on its page.
  server_.route("/empty", [](const Server::Request&) {
    Server::Response r;
    r.status = 204;
    return r;
  });
  typeUrl(url("/empty"));
  navigated(url("/empty"));
  expectLog("a 204 answer");
  waitRequested("/empty");

  // A missing page is a page.
  typeUrl(url("/missing.html"));
  navigated(url("/missing.html"));
  expectLog("a 404 answer");

  // And the log goes on as before.
  page("/fine.html", "Fine", "fine");
  typeUrl(url("/fine.html"));
  navigated(url("/fine.html"));
  expectLog("a page that loads");
  expectLogStays("the failures");
}

TEST_F(NavigationTest, ReloadsAreNotLogged) {
  page("/page.html", "Page", std::string("<a href=\"/other.html\" style=\"") + kWholeBlock + "\">other</a>");
  page("/other.html", "Other", "other");
  typeUrl(url("/page.html"));
  navigated(url("/page.html"));
  expectLog("typing the page");
  waitLoaded("/page.html");

  // F5, Ctrl+R, Ctrl+Shift+R (past the cache): the page loads again each time, and the log
  // stays as it was.
  int times = 1;
  for (const char* key : {"F5", "ctrl+r", "ctrl+shift+r"}) {
    browserKeys({key});
    waitLoaded("/page.html", ++times);
    expectLogStays(std::string("reloading with ") + key);
  }
  EXPECT_EQ(server_.requestsFor("/page.html").size(), 4u);

  // The next navigation is the next record, right after the typed one.
  clickPage(kLeftX, kMiddleY);
  navigated(url("/other.html"));
  expectLog("following a link after the reloads");
}

}  // namespace
}  // namespace vl::e2e
