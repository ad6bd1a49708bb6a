#pragma once

#include <string>
#include <vector>

class UIView;

// What a screen chose about its layout, for the layout check.
struct LayoutCheckOptions {
  // The screen lays its content under the navigation and status bars on purpose (extended edges).
  bool extendsUnderTopBars = false;
  // Views whose text may be cut (a row showing a person's own long text); their subviews too.
  std::vector<const UIView*> mayTruncate;
  // Views left out of the check with their subviews.
  std::vector<const UIView*> ignore;
};

// Looks at what a window (or any root view) shows the way a person would and reports, one line per
// view with a description of it:
// - text cut short: a label (a button's title included) whose text needs more room than it has,
//   unless the screen set it to cut at the head or in the middle (a button's title always counts),
//   it shrinks to fit, or the options allow it;
// - content under a bar: a label, picture, control or web view drawn behind a navigation bar or
//   under the status bar (the sensor housing while the status bar is hidden), unless the screen
//   extends under them (a backdrop covering the bar counts as none);
// - content at the bottom: drawn behind a tab bar or lying in the home indicator's band, which the
//   platform's safe area keeps free; content a list scrolls up and down counts only by the list's
//   end (the list must be able to scroll it clear), and a page's content is the page's;
// - content cut by the screen's edge: a view partly on the screen and partly off it (wholly
//   off-screen views are parked, not shown; a picture as wide as the screen is a backdrop);
// - content off the screen in a shown row: a label, picture or control of a table row that is on the
//   screen, lying wholly beside the screen level with the row (a row shows all it holds).
// Views inside a scroll view are judged by the part the scroll view shows.
std::vector<std::string> layoutViolations(const UIView& root, const LayoutCheckOptions& options = {});

// Fails the current test with the violations of every shown window of the application (the key
// window and those above it) or of `root`.
void expectCleanLayout(const LayoutCheckOptions& options = {});
void expectCleanLayout(const UIView& root, const LayoutCheckOptions& options = {});
