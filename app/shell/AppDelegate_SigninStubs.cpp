// Stand-ins for operations the shell's launch work provides; the sign-in screens call them.
#include "app/shell/AppDelegate.h"

void AppDelegate::enterApplication() {}

void AppDelegate::setBuglyUserId() {}
