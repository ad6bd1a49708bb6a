#pragma once

// Forward declarations of the view layer, so headers that only pass these around stay light.
class CALayer;
class UIApplication;
class UIBezierPath;
class UIButton;
class UIColor;
class UIControl;
class UIEvent;
class UIFont;
class UIGestureRecognizer;
class UIImage;
class UIImageView;
class UILabel;
class UIResponder;
class UIScreen;
class UITextField;
class UITextView;
class UITouch;
class UIView;
class UIViewController;
class UIWindow;
class NSAttributedString;
class NSMutableAttributedString;
class NSParagraphStyle;

typedef struct _cairo cairo_t;
// Drawing goes straight to Cairo; the platform's context reference is its Cairo context.
using CGContextRef = cairo_t*;
