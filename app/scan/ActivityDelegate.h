#pragma once

// What the activity poster leaves to its opener, the shell.
class ActivityDelegate {
 public:
  virtual ~ActivityDelegate() = default;

  // The picture was tapped, after the poster recorded itself as seen: open the activity's page.
  virtual void poster_click() = 0;
  // Take the poster's popup down.
  virtual void dismiss_activity() = 0;
};
