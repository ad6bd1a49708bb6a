#pragma once

// How a screen may be left. The navigation stack asks its top screen before the back swipe begins,
// so a screen that rules its back button rules the swipe too; the shell asks the screens of its
// stacks before it routes an entry (a push, a shortcut, a link), which waits for a forced step.
class LeavingRule {
 public:
  enum class BackSwipe {
    Pop,   // the stack pops the screen, as a plain back button does
    Back,  // the swipe does what the screen's back button does (asks first, ends a sign-in, goes further)
    None,  // the stack's swipe does not begin: the screen's own swipe acts (a page back in its history)
  };

  virtual ~LeavingRule() = default;
  virtual BackSwipe backSwipe() const { return BackSwipe::Pop; }
  // What the back button does; a swipe runs it when backSwipe() is Back.
  virtual void swipeBack() {}
  // A step the user finishes or signs out from (a phone binding or a pattern the enterprise requires,
  // a step of a sign-in): entries wait while it is in a stack of the window.
  virtual bool isForcedStep() const { return false; }
};
