/* Only carries resources: the build tests read the payload out of the file. */
int main(void)
{
    return 0;
}
