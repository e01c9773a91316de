#pragma once

// TXTWALK_SPF_API marks the library's public functions and classes. The library is built with
// hidden visibility, so that a shared build exports these and nothing else; in a static build
// the mark changes nothing.

#define TXTWALK_SPF_API __attribute__((visibility("default")))
