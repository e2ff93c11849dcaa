/*
 * Fills a buffer from the system's preferred generator, or from a CryptoAPI provider opened for
 * this one call when that fails; an error means neither delivered.
 */
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include "platform/win32/text.h"

namespace aruv::platform {

Status fill_random(unsigned char* buffer, size_t size) {
  NTSTATUS status = BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (BCRYPT_SUCCESS(status)) return {};
  // Legacy generator as the fallback.
  HCRYPTPROV provider = 0;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    BOOL ok = CryptGenRandom(provider, static_cast<DWORD>(size), buffer);
    // Read before CryptReleaseContext, which may overwrite the thread's last error.
    DWORD err = GetLastError();
    CryptReleaseContext(provider, 0);
    if (ok) return {};
    return make_error(os_error_text(err));
  }
  return make_error(last_os_error_text());
}

}  // namespace aruv::platform
