/*
 * Returns the process's single PlatformClient, created on first call.
 */
#include "platform/platformclient.h"

PlatformClient &platformClient()
{
    static PlatformClient client;
    return client;
}
