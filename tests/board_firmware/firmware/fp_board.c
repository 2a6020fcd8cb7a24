// Hard-float code on the board's cpu0: a matrix product, a square root and formatted output of
// floats through the C library.
#include <math.h>
#include <stdio.h>

static volatile float seed = 1.5f;

int main(void) {
    float a[2][2] = {{seed, 2.0f}, {-0.25f, 4.0f}};
    float b[2][2] = {{2.0f, 0.5f}, {1.0f, -3.0f}};
    float c[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
    printf("product %.3f %.3f %.3f %.3f\n", c[0][0], c[0][1], c[1][0], c[1][1]);
    printf("sqrt %.6f\n", sqrtf(seed + 0.5f));
    return 0;
}
