// The app cipher and Base64 on server texts: decryption of anything never fails loudly, and what is
// encrypted reads back.
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_VTCategory.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  const Data bytes = fuzz::bytes(data, size);
  const Data decoded = NSData_Vantrel::dataWithBase64EncodedString(input);
  (void)NSData_Vantrel::base64EncodingWithLineLength(decoded, size % 80);
  if (NSData_Vantrel::dataWithBase64EncodedString(NSData_Vantrel::base64Encoding(bytes)) != bytes)
    __builtin_trap();
  const Data key = {'k', 'e', 'y'};
  (void)NSData_Vantrel::AESDecryptData(bytes, key);
  if (auto sealed = NSData_Vantrel::AESEncryptData(bytes, key)) {
    if (NSData_Vantrel::AESDecryptData(*sealed, key) != bytes) __builtin_trap();
  }
  (void)NSString_VTCategory::aesDecry(input);
  return 0;
}
