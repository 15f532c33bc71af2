/* lwIP's socket layer, its file unchanged, compiled in this unit so that a new start can empty
 * the list of select waiters, which the file keeps to itself: each waiter's record lives on the
 * stack of the task that waits, and a start abandons the stacks of the one before. */
#include "api/sockets.c"

#include "net_select_waiters.h"

void net_ForgetSelectWaiters(void)
{
  select_cb_list = NULL;
}
