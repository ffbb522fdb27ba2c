package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class InitialRight {
    public int rights;
    public T_LONGLONG usergroupId;
    public T_LONGLONG refAid;

    public InitialRight() {
    }

    public InitialRight(int rights, T_LONGLONG usergroupId, T_LONGLONG refAid) {
        this.rights = rights;
        this.usergroupId = usergroupId;
        this.refAid = refAid;
    }
}
