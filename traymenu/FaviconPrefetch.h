#pragma once

// The rebuild's favicon prefetch: every web link whose icon the cache does not know yet is fetched on
// the fetch workers (8 at a time), and nothing waits for them: the rebuild builds the link entries with
// what the cache holds, and an entry still without its icon takes it when its fetch ends (waits).

class TForm4;

namespace traymenu
{

class LinkIconWaits;

// Starts the fetches and returns at once. Each fetch that ends counts in IconFetchDone (reset here) and
// hands its target to waits, when given and still there.
void faviconPrefetch(TForm4& f, LinkIconWaits* waits = nullptr);

} // namespace traymenu
