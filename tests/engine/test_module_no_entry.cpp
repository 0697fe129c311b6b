// A module that loads but exports no entry.
extern "C" __attribute__((visibility("default"))) int marlix_some_other_function()
{
    return 1;
}
