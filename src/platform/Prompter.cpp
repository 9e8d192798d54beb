#include "platform/Prompter.h"

#include <atomic>

#include "platform/QtPrompter.h"

namespace platform {

Prompter::~Prompter() = default;

namespace {
std::atomic<Prompter*> g_installed{nullptr};
}

Prompter& Prompts()
{
    Prompter* p = g_installed.load();
    if (p)
        return *p;
    static QtPrompter qtPrompter;
    return qtPrompter;
}

Prompter* SetPrompts(Prompter* prompter)
{
    return g_installed.exchange(prompter);
}

}  // namespace platform
