#pragma once

#include <string>

#include "platform/foundation/NSRange.h"

class UISearchBar;

// What a search bar asks and tells its delegate (held weakly). Operations are named after the
// platform's selectors without a leading "searchBar:"; the defaults allow.
class UISearchBarDelegate {
 public:
  virtual ~UISearchBarDelegate() = default;
  // False keeps the field from editing (screens that open a search screen instead answer false).
  virtual bool searchBarShouldBeginEditing(UISearchBar& searchBar) {
    (void)searchBar;
    return true;
  }
  virtual void searchBarTextDidBeginEditing(UISearchBar& searchBar) { (void)searchBar; }
  virtual bool searchBarShouldEndEditing(UISearchBar& searchBar) {
    (void)searchBar;
    return true;
  }
  virtual void searchBarTextDidEndEditing(UISearchBar& searchBar) { (void)searchBar; }
  // Typing: the text changed (also by the field's clear button).
  virtual void textDidChange(UISearchBar& searchBar, const std::string& searchText) {
    (void)searchBar;
    (void)searchText;
  }
  // `range` counts UTF-16 units of the current text.
  virtual bool shouldChangeTextInRange(UISearchBar& searchBar, NSRange range, const std::string& text) {
    (void)searchBar;
    (void)range;
    (void)text;
    return true;
  }
  // The keyboard's search key.
  virtual void searchBarSearchButtonClicked(UISearchBar& searchBar) { (void)searchBar; }
  virtual void searchBarCancelButtonClicked(UISearchBar& searchBar) { (void)searchBar; }
};
