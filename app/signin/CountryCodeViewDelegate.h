#pragma once

// Told when the country-code label beside a phone field is tapped.
class CountryCodeViewDelegate {
 public:
  virtual ~CountryCodeViewDelegate() = default;
  virtual void countryCodeClick() {}
};
