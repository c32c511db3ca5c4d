// homeprep: prepares the family's shared data folder on this machine.
#include "os_cosglobal.h"

int main(int, char **)
{
    return 0;
}
