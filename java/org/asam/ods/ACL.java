package org.asam.ods;

/** An ODS structure; its fields in the interface's order. */
public final class ACL {
    public T_LONGLONG usergroupId;
    public int rights;

    public ACL() {
    }

    public ACL(T_LONGLONG usergroupId, int rights) {
        this.usergroupId = usergroupId;
        this.rights = rights;
    }
}
