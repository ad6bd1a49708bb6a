/*
 * Checks the order in which view controllers hear of loading, moving, appearing and disappearing
 * as windows, navigation stacks, presentations and child controllers change. Recording controllers
 * write their callbacks as short strings into one log, and take() hands over what has gathered
 * since it was last called. Window, stack and modal changes run in two halves: the will-callbacks
 * come inside the call, the did-callbacks once sandbox.runUntilIdle() has let pending work finish.
 * Tests therefore read the log on both sides of that call. Others cover keyboard focus under
 * covered screens, window levels, memory warnings and the storyboard and nib registries.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINib.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/uikit/LifecycleRecorder.h"
#include "tests/support/foundation/AppSandbox.h"

using Strings = std::vector<std::string>;

namespace {
// The application object is shared by the whole process, so it is reset before and after each test
// to keep one test's state out of the next. This destructor runs ahead of the base class's, so the
// second reset still has the sandbox around it.
class ViewControllerTest : public AppSandboxTest {
 protected:
  ViewControllerTest() { UIApplication::sharedApplication().reset(); }
  ~ViewControllerTest() override { UIApplication::sharedApplication().reset(); }

  // Takes what the log holds so far.
  Strings take() {
    // Copying and then clearing makes each expectation list only what is new; without a take() in
    // between, older entries would stand in front of the expected ones.
    Strings out = *log;
    log->clear();
    return out;
  }

  // Recorders are given this log when they are created, so entries from several controllers stand
  // in the order in which they were made.
  CallbackLog log = makeLog();
};

class CustomViewController final : public UIViewController {
 public:
  int loads = 0;
  // The override has to hand its view over with setView. The tag shows that this very view is the
  // one in use, and loads shows how often it was built.
  void loadView() override {
    ++loads;
    auto v = UIView::create(CGRectMake(0, 0, 10, 10));
    v->setTag(77);
    setView(v);
  }
};
}  // namespace

TEST_F(ViewControllerTest, ViewLoadsOnFirstAccessOnly) {
  auto c = std::make_shared<CustomViewController>();
  EXPECT_FALSE(c->isViewLoaded());
  // viewIfLoaded only looks, whereas view() makes the view when there is none; the order of these
  // checks matters for that reason.
  EXPECT_EQ(c->viewIfLoaded(), nullptr);
  auto v = c->view();
  EXPECT_TRUE(c->isViewLoaded());
  EXPECT_EQ(v->tag(), 77);
  EXPECT_EQ(c->view(), v);
  EXPECT_EQ(c->loads, 1);
  // The root view's next responder is its controller.
  EXPECT_EQ(v->nextResponder().get(), static_cast<UIResponder*>(c.get()));

  auto r = RecordingController::create("A", log);
  r->loadViewIfNeeded();
  r->view();
  EXPECT_EQ(take(), (Strings{"A.viewDidLoad"}));
  EXPECT_EQ(r->view()->frame(), UIScreen::mainScreen().bounds());
}

TEST_F(ViewControllerTest, WindowShowsAndReplacesItsRoot) {
  auto window = UIWindow::create();
  EXPECT_TRUE(window->isHidden());
  auto a = RecordingController::create("A", log);
  window->setRootViewController(a);
  EXPECT_EQ(take(), (Strings{"A.viewDidLoad"}));  // a hidden window shows nothing yet

  window->makeKeyAndVisible();
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(UIApplication::sharedApplication().keyWindow(), window);
  // Only the first half has run; A.didAppear needs the run loop to turn.
  EXPECT_EQ(take(), (Strings{"A.willAppear"}));
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"A.didAppear"}));
  EXPECT_EQ(a->view()->superview(), window);
  EXPECT_EQ(a->view()->frame(), window->bounds());

  // An overlay added to the window stays above the root across a replacement.
  auto overlay = UIView::create(CGRectMake(0, 0, 10, 10));
  window->addSubview(overlay);
  auto b = RecordingController::create("B", log);
  window->setRootViewController(b);
  // The old root is told it is leaving before the new one loads its view, and both did-callbacks
  // are left for later.
  EXPECT_EQ(take(), (Strings{"A.willDisappear", "B.viewDidLoad", "B.willAppear"}));
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(a->view()->superview(), nullptr);
  ASSERT_EQ(window->subviews().size(), 2u);
  // The new root goes in at the bottom, index 0, and not on top of the overlay.
  EXPECT_EQ(window->subviews()[0], b->view());
  EXPECT_EQ(window->subviews()[1], overlay);

  window->setHidden(true);
  EXPECT_EQ(take(), (Strings{"B.willDisappear"}));
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"B.didDisappear"}));
  // This was the only window, so none is left to take over as key.
  EXPECT_EQ(UIApplication::sharedApplication().keyWindow(), nullptr);
}

TEST_F(ViewControllerTest, WindowsAreOrderedByLevelAndKeyReturnsToThePreviousWindow) {
  auto& app = UIApplication::sharedApplication();
  auto main = UIWindow::create();
  main->makeKeyAndVisible();
  auto alert = UIWindow::create();
  alert->setWindowLevel(UIWindowLevelAlert);
  auto overlay = UIWindow::create();
  // One step above the status bar is still below the alert level. The windows are shown as main,
  // alert, overlay but listed as main, overlay, alert, so the level decides and not the order of
  // showing.
  overlay->setWindowLevel(UIWindowLevelStatusBar + 1);
  alert->makeKeyAndVisible();
  // Unhiding shows a window without making it key, so the alert keeps that role.
  overlay->setHidden(false);
  EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<UIWindow>>{main, overlay, alert}));
  EXPECT_EQ(app.keyWindow(), alert);
  alert->setHidden(true);
  // The overlay is visible and higher than main, but it was never key, so the role goes back to
  // main.
  EXPECT_EQ(app.keyWindow(), main);
}

TEST_F(ViewControllerTest, PushAndPopCallBackInThePlatformOrder) {
  auto window = UIWindow::create();
  auto a = RecordingController::create("A", log);
  auto nav = UINavigationController::create(a);
  auto delegate = std::make_shared<RecordingNavigationDelegate>(log);
  nav->setDelegate(delegate);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  sandbox.runUntilIdle();
  // Throws away the start-up callbacks, so that the lists below begin with the push.
  take();

  auto b = RecordingController::create("B", log);
  nav->pushViewController(b, true);
  // The stack is new at once; the did-callbacks wait for the end of the animation.
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(b->navigationController(), nav);
  // B is told of its new parent before its view loads, and the navigation delegate hears last,
  // after both appearance callbacks.
  EXPECT_EQ(take(), (Strings{"B.willMove", "B.viewDidLoad", "A.willDisappear", "B.willAppear", "willShow B"}));
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"A.didDisappear", "B.didAppear", "B.didMove", "didShow B"}));
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_EQ(b->view()->window(), window);
  EXPECT_EQ(nav->navigationBar().backButtonTitle(), "返回");

  EXPECT_EQ(nav->popViewControllerAnimated(true), b);
  // The stack drops from two to one inside the call, although B is still on its way out and keeps
  // its link to the navigation controller until the second half.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(take(), (Strings{"B.willMove(nil)", "B.willDisappear", "A.willAppear", "willShow A"}));
  EXPECT_EQ(b->navigationController(), nav);  // still there until it has gone
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"B.didDisappear", "A.didAppear", "B.didMove(nil)", "didShow A"}));
  EXPECT_EQ(b->navigationController(), nullptr);
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // the root stays
}

TEST_F(ViewControllerTest, BackToBackTransitionsStayBalanced) {
  auto window = UIWindow::create();
  auto a = RecordingController::create("A", log);
  auto nav = UINavigationController::create(a);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  sandbox.runUntilIdle();
  auto b = RecordingController::create("B", log);
  auto c = RecordingController::create("C", log);
  // Loading both views ahead of time keeps the viewDidLoad entries out of the sequence below.
  b->loadViewIfNeeded();
  c->loadViewIfNeeded();
  take();
  // A second push in the same turn first finishes the first one.
  nav->pushViewController(b, true);
  nav->pushViewController(c, true);
  sandbox.runUntilIdle();
  // The first six entries are B's whole push, did-callbacks included, and only then does
  // C.willMove follow. If the pushes overlapped, B could be told to disappear before it had heard
  // that it appeared.
  EXPECT_EQ(take(), (Strings{"B.willMove", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear",
                             "B.didMove", "C.willMove", "B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear",
                             "C.didMove"}));

  auto removed = nav->popToRootViewControllerAnimated(true);
  // Removed controllers come back in stack order, lowest first.
  EXPECT_EQ(removed, (std::vector<std::shared_ptr<UIViewController>>{b, c}));
  sandbox.runUntilIdle();
  // B lay covered under C, so it hears that it is moving out but gets no second round of
  // disappearing.
  EXPECT_EQ(take(), (Strings{"B.willMove(nil)", "C.willMove(nil)", "C.willDisappear", "A.willAppear",
                             "C.didDisappear", "A.didAppear", "B.didMove(nil)", "C.didMove(nil)"}));
  // Popping to the top or to a stranger does nothing.
  EXPECT_TRUE(nav->popToViewController(a, true).empty());
  // B has left the stack by now, so it counts as a stranger; an empty result means nothing was
  // popped.
  EXPECT_TRUE(nav->popToViewController(b, true).empty());
}

TEST_F(ViewControllerTest, PresentAndDismissCallBackAndComplete) {
  auto window = UIWindow::create();
  auto a = RecordingController::create("A", log);
  auto nav = UINavigationController::create(a);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  sandbox.runUntilIdle();
  take();

  auto modal = RecordingController::create("M", log);
  // The completion block writes to the same log, which fixes its place after M.didAppear.
  a->presentViewController(modal, true, [this] { log->push_back("presented"); });
  // The stack's top controller presents through the root of its hierarchy.
  EXPECT_EQ(modal->presentingViewController(), nav);
  // A finds the modal through its hierarchy, even though the navigation controller is the one
  // presenting.
  EXPECT_EQ(a->presentedViewController(), modal);
  EXPECT_EQ(take(), (Strings{"M.viewDidLoad", "A.willDisappear", "M.willAppear"}));
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"A.didDisappear", "M.didAppear", "presented"}));
  EXPECT_EQ(modal->view()->superview(), window);
  EXPECT_EQ(nav->view()->superview(), nullptr);  // covered full screen

  // A second presentation from the same hierarchy is refused while one shows.
  auto other = RecordingController::create("O", log);
  a->presentViewController(other, true, [this] { log->push_back("never"); });
  sandbox.runUntilIdle();
  // The refusal leaves no trace: O's view is not loaded and its completion block does not run.
  EXPECT_EQ(take(), Strings{});
  EXPECT_EQ(other->presentingViewController(), nullptr);

  // The modal presents nothing itself, so the call closes the modal.
  modal->dismissViewControllerAnimated(true, [this] { log->push_back("dismissed"); });
  EXPECT_EQ(take(), (Strings{"M.willDisappear", "A.willAppear"}));
  // The presenter's view is back in the window before the transition ends, while A.didAppear still
  // waits for the run loop.
  EXPECT_EQ(nav->view()->superview(), window);
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"M.didDisappear", "A.didAppear", "dismissed"}));
  EXPECT_EQ(modal->view()->superview(), nullptr);
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(modal->presentingViewController(), nullptr);
  EXPECT_EQ(window->subviews().front(), nav->view());
}

TEST_F(ViewControllerTest, DismissingFromThePresenterTakesTheWholeChain) {
  auto window = UIWindow::create();
  auto a = RecordingController::create("A", log);
  window->setRootViewController(a);
  window->makeKeyAndVisible();
  auto b = RecordingController::create("B", log);
  auto c = RecordingController::create("C", log);
  // Both presentations are made in the same turn without animation, so B must be able to present
  // before the run loop has turned.
  a->presentViewController(b, false);
  b->presentViewController(c, false);
  sandbox.runUntilIdle();
  take();
  // A presents B and B presents C, so one call on A has to close two screens.
  a->dismissViewControllerAnimated(true);
  sandbox.runUntilIdle();
  // Only the visible top disappears; B was already covered.
  EXPECT_EQ(take(), (Strings{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(b->presentedViewController(), nullptr);
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{a->view()}));
}

// A field typing when a full-screen screen covers it gives up the keyboard, and types again once
// that screen is dismissed; one that was not typing stays as it is, and a field that typed in a
// screen shown over the current context never lost the keyboard.
TEST_F(ViewControllerTest, TheFieldThatWasTypingTypesAgainAfterAFullScreenPresentation) {
  auto window = UIWindow::create();
  auto a = RecordingController::create("A", log);
  window->setRootViewController(a);
  window->makeKeyAndVisible();
  // Two fields, of which only one types, tell giving the keyboard back from handing it to just any
  // field.
  auto field = UITextField::create(CGRectMake(10, 10, 100, 30));
  auto other = UITextField::create(CGRectMake(10, 50, 100, 30));
  a->view()->addSubview(field);
  a->view()->addSubview(other);
  ASSERT_TRUE(field->becomeFirstResponder());
  a->presentViewController(RecordingController::create("B", log), false);
  sandbox.runUntilIdle();
  EXPECT_FALSE(field->isFirstResponder()) << "covered";
  a->dismissViewControllerAnimated(false);
  sandbox.runUntilIdle();
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_FALSE(other->isFirstResponder());

  // Nobody typing: nobody types after.
  field->resignFirstResponder();
  // Nobody holds the keyboard when C covers the screen, so there is nothing to remember for later.
  a->presentViewController(RecordingController::create("C", log), false);
  sandbox.runUntilIdle();
  a->dismissViewControllerAnimated(false);
  sandbox.runUntilIdle();
  // This asks for the first responder of the whole application and not of one field, so focus
  // landing anywhere would show.
  EXPECT_FALSE(UIResponder::currentFirstResponder());

  // A field gone while covered is not brought back.
  ASSERT_TRUE(field->becomeFirstResponder());
  a->presentViewController(RecordingController::create("D", log), false);
  sandbox.runUntilIdle();
  // The field was typing when D covered it, so it would normally get the keyboard back. Taking it
  // out of the view tree before the dismissal must cancel that.
  field->removeFromSuperview();
  a->dismissViewControllerAnimated(false);
  sandbox.runUntilIdle();
  EXPECT_FALSE(UIResponder::currentFirstResponder());
}

// The same for a screen pushed over it: popped, the field under it types again; a field of the
// popped screen that was typing gives way to it, and one that took the keyboard after the pop keeps it.
TEST_F(ViewControllerTest, TheFieldThatWasTypingTypesAgainWhenTheScreenPushedOverItIsPopped) {
  auto window = UIWindow::create();
  auto a = RecordingController::create("A", log);
  auto nav = UINavigationController::create(a);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  sandbox.runUntilIdle();
  auto field = UITextField::create(CGRectMake(10, 100, 100, 30));
  a->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  auto b = RecordingController::create("B", log);
  nav->pushViewController(b, true);
  sandbox.runUntilIdle();
  EXPECT_FALSE(field->isFirstResponder()) << "covered";
  auto other = UITextField::create(CGRectMake(10, 100, 100, 30));
  b->view()->addSubview(other);
  // B's own field holds the keyboard when the pop begins, so the return to A's field has to win
  // over a field that is typing at that moment.
  ASSERT_TRUE(other->becomeFirstResponder());
  nav->popViewControllerAnimated(true);
  sandbox.runUntilIdle();
  EXPECT_TRUE(field->isFirstResponder());

  // Typing again only once: a later push and pop with nobody typing leaves it so.
  field->resignFirstResponder();
  // The earlier return of focus must be used up by now; a remembered field left over from the
  // first pop would start typing again after this one.
  nav->pushViewController(RecordingController::create("C", log), false);
  sandbox.runUntilIdle();
  nav->popViewControllerAnimated(false);
  sandbox.runUntilIdle();
  EXPECT_FALSE(UIResponder::currentFirstResponder());
}

TEST_F(ViewControllerTest, ChildControllersAppearWithTheirViews) {
  auto window = UIWindow::create();
  auto parent = RecordingController::create("P", log);
  window->setRootViewController(parent);
  window->makeKeyAndVisible();
  sandbox.runUntilIdle();
  take();

  // A search screen laid over its opener: added as a child, its view put into the opener's view.
  auto child = RecordingController::create("C", log);
  parent->addChildViewController(child);
  // The parent is already on screen, so putting the view in sends both appearance callbacks within
  // the call, with no wait for the run loop.
  parent->view()->addSubview(child->view());
  // Adding a child sends only willMove; the caller reports the end of the move, and C.didMove
  // comes from here.
  child->didMoveToParentViewController(parent.get());
  EXPECT_EQ(take(), (Strings{"C.willMove", "C.viewDidLoad", "C.willAppear", "C.didAppear", "C.didMove"}));
  EXPECT_EQ(child->parentViewController(), parent);
  EXPECT_EQ(parent->childViewControllers().size(), 1u);

  // The parent's own appearance reaches the child, parent first.
  window->setHidden(true);
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear"}));
  window->setHidden(false);
  sandbox.runUntilIdle();
  EXPECT_EQ(take(), (Strings{"P.willAppear", "C.willAppear", "P.didAppear", "C.didAppear"}));

  // Taking a child out mirrors adding it: the caller announces the move, removing the view sends
  // both disappearance callbacks, and the last call sends C.didMove(nil). Another order of calls
  // would change the list below.
  child->willMoveToParentViewController(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
  EXPECT_EQ(take(), (Strings{"C.willMove(nil)", "C.willDisappear", "C.didDisappear", "C.didMove(nil)"}));
  EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST_F(ViewControllerTest, MemoryWarningReachesEveryLiveController) {
  // Neither controller is put in a window or a stack; being alive is enough to be reached.
  auto a = RecordingController::create("A", log);
  auto b = RecordingController::create("B", log);
  int notified = 0;
  // The counter's address doubles as the observer's identity. The callback refers to that local,
  // so the observer has to be removed before the test ends.
  NSNotificationCenter::defaultCenter().addObserver(&notified, UIApplicationDidReceiveMemoryWarningNotification,
                                                    [&](const NSNotification&) { ++notified; });
  UIApplication::sharedApplication().receiveMemoryWarning();
  NSNotificationCenter::defaultCenter().removeObserver(&notified);
  EXPECT_EQ(notified, 1);
  auto got = take();
  // Sorting leaves the order of delivery open: the test asks who was reached, once each, and not
  // who came first.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Strings{"A.memoryWarning", "B.memoryWarning"}));
}

TEST_F(ViewControllerTest, StoryboardsAndNibsCreateRegisteredScreens) {
  // The factories hold a pointer to this fixture, while the registry is reached through static
  // calls and is not part of it. Unregistering below keeps them from being called after the
  // fixture is gone.
  UIStoryboard::registerInitialViewController("Login", [this] { return RecordingController::create("login", log); });
  UIStoryboard::registerViewController("Login", "Help", [this] { return RecordingController::create("help", log); });
  auto board = UIStoryboard::storyboardWithName("Login");
  ASSERT_NE(board, nullptr);
  // Holding on to this controller keeps its address taken, so the inequality below really does
  // mean a second object.
  auto initial = std::dynamic_pointer_cast<RecordingController>(board->instantiateInitialViewController());
  ASSERT_NE(initial, nullptr);
  EXPECT_EQ(initial->name(), "login");
  // Each call makes a new screen.
  EXPECT_NE(board->instantiateInitialViewController(), initial);
  auto help = std::dynamic_pointer_cast<RecordingController>(board->instantiateViewControllerWithIdentifier("Help"));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->name(), "help");
  EXPECT_EQ(board->instantiateViewControllerWithIdentifier("Nope"), nullptr);
  EXPECT_EQ(UIStoryboard::storyboardWithName("Unknown"), nullptr);
  UIStoryboard::unregisterStoryboard("Login");

  // A nib builds a view tree for its owner; every view of it wakes.
  struct Waking : UIView {
    // Both views count into one shared integer. The pointer starts out null, so the builder has to
    // set it on every view before the views are woken.
    int* woken = nullptr;
    void awakeFromNib() override { ++*woken; }
  };
  int woken = 0;
  UIResponder* seenOwner = nullptr;
  // The builder refers to locals of this test, so the nib has to be unregistered before they go
  // out of scope.
  UINib::registerNib("Card", [&](UIResponder* owner) {
    seenOwner = owner;
    auto root = std::make_shared<Waking>();
    root->woken = &woken;
    auto inner = std::make_shared<Waking>();
    inner->woken = &woken;
    root->addSubview(inner);
    root->setTag(5);
    return std::vector<std::shared_ptr<UIView>>{root};
  });
  auto controller = UIViewController::createWithNibName("Card");
  // Asking for the view is what runs the builder, with the controller passed in as owner.
  EXPECT_EQ(controller->view()->tag(), 5);
  EXPECT_EQ(seenOwner, controller.get());
  // The root and its inner view make two. This is checked before the nib is loaded again below,
  // which wakes two more.
  EXPECT_EQ(woken, 2);
  // Only the top-level view is returned; the inner one is reached through it.
  EXPECT_EQ(UINib::loadNibNamed("Card").size(), 1u);
  EXPECT_TRUE(UINib::loadNibNamed("Missing").empty());
  UINib::unregisterNib("Card");
}
