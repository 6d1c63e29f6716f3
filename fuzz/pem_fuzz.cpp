// The PEM scanner over any text: the certificate chain and the private key it reads are blocks we can
// write again and read back as the same bytes; anything else is an error text, never a crash.
#include "fuzz/fuzz_input.hpp"
#include "web/pem.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using qm::fuzz::check;

namespace {

std::string_view label_of(qm::web::PemKeyKind kind)
{
    switch (kind) {
    case qm::web::PemKeyKind::kPkcs8:
        return "PRIVATE KEY";
    case qm::web::PemKeyKind::kPkcs1Rsa:
        return "RSA PRIVATE KEY";
    case qm::web::PemKeyKind::kSec1Ec:
        return "EC PRIVATE KEY";
    }
    check(false);
    return {};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto chain = qm::web::pem_certificate_chain(text)) {
        check(!chain->empty());
        std::string written;
        for (const auto& der : *chain) {
            check(!der.empty() && der.size() <= size);
            written += qm::web::pem_block("CERTIFICATE", der);
        }
        const auto again = qm::web::pem_certificate_chain(written);
        check(again && *again == *chain);
    } else {
        check(!chain.error().empty());
    }

    if (const auto key = qm::web::pem_private_key(text)) {
        check(!key->der.empty() && key->der.size() <= size);
        const auto again = qm::web::pem_private_key(qm::web::pem_block(label_of(key->kind), key->der));
        check(again && *again == *key);
    } else {
        check(!key.error().empty());
    }
    return 0;
}
