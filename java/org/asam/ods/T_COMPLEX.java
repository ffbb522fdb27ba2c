package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class T_COMPLEX {
    public float r;
    public float i;

    public T_COMPLEX() {
    }

    public T_COMPLEX(float r, float i) {
        this.r = r;
        this.i = i;
    }
}
