package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class T_DCOMPLEX {
    public double r;
    public double i;

    public T_DCOMPLEX() {
    }

    public T_DCOMPLEX(double r, double i) {
        this.r = r;
        this.i = i;
    }
}
